#pragma once
// The launcher's built-in description of itself for the shell: identity, the
// one window, the self-update's settings, window icon, permissions and the
// page's files. Built once at start-up from constants.
#include <cstdint>
#include <span>
#include <string>

#include "self_update/self_updater.hpp"
#include "shell/allowed_commands.hpp"
#include "shell/embedded_assets.hpp"

namespace launcher::shell {

struct AppIdentity {
  std::string name;
  std::string version;  // the project's version
  std::string identifier;
};

// The one window the launcher opens: what the window backend is given.
struct MainWindowConfig {
  std::string label;
  std::string page;  // a path of the asset table
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool shadow = true;
  bool zoom_hotkeys_enabled = false;
};

struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ApplicationContext {
  AppIdentity identity;
  MainWindowConfig window;
  // The self-update: one endpoint under the content origin, the built-in key,
  // the Windows installer's passive mode and the running version.
  SelfUpdateSettings updater;
  WindowIcon window_icon;
  const AllowedCommands* allowed_commands = nullptr;
  const EmbeddedAssets* assets = nullptr;
};

ApplicationContext generate_context(const EmbeddedAssets& assets);

}  // namespace launcher::shell
