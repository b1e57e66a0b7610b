#pragma once
// The launcher's built-in description of itself for the shell: identity, the
// one window, security, plug-in settings, package details, window icon,
// permissions and the page's files. Built once at start-up from constants.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "shell/allowed_commands.hpp"
#include "shell/embedded_assets.hpp"

namespace launcher::shell {

struct AppIdentity {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
};

struct MainWindowConfig {
  std::string label;
  bool create_at_start = true;
  std::string page;  // a path of the asset table
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool browser_extensions = false;
  bool use_https_scheme = false;
  bool javascript = true;
  bool autofill = true;
};

struct SecuritySettings {
  bool content_security_policy = false;  // none, in release and development builds
  bool message_isolation = false;
  bool global_script_interface = false;
  bool tray_icon = false;
};

struct PackageDetails {
  std::string name;
  std::string version;
  std::uint64_t version_major = 0;
  std::uint64_t version_minor = 0;
  std::uint64_t version_patch = 0;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ApplicationContext {
  AppIdentity identity;
  std::vector<MainWindowConfig> windows;  // exactly one, "main"
  SecuritySettings security;
  std::vector<std::string> bundle_icons;
  // Plug-in name to its settings; only "updater" (UpdaterSettings) is set.
  std::map<std::string, JsonValue> plugins;
  PackageDetails package;
  WindowIcon window_icon;
  const AllowedCommands* allowed_commands = nullptr;
  const EmbeddedAssets* assets = nullptr;

  const MainWindowConfig* window(const std::string& label) const;
};

// {"endpoints": [origin + "/launcher/latest.json"], "pubkey": …,
//  "windows": {"installMode": "passive"}}
JsonValue updater_settings();

ApplicationContext generate_context(const EmbeddedAssets& assets);

// The body of the start-up thread that builds the context.
ApplicationContext run_context_builder(const EmbeddedAssets& assets);

}  // namespace launcher::shell
