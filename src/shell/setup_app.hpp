#pragma once
// The setup hook: registers the shared state and fits the window to small screens.
#include <memory>
#include <string_view>

#include "core/launcher_state.hpp"
#include "platform/window_backend.hpp"

namespace launcher::shell {

// What the setup hook may ask of the running shell.
class ShellApplication {
 public:
  virtual ~ShellApplication() = default;
  // Hands the shared state to the shell, which keeps it until the process ends.
  virtual void manage(std::unique_ptr<LauncherState> state) = 0;
  virtual platform::NativeWindow* window(std::string_view label) = 0;
};

// The window's design size; a screen smaller in either direction shows the
// window in borderless full screen instead.
bool needs_borderless_fullscreen(platform::PhysicalSize monitor);

// Never fails: a missing window, a failed monitor query or a refused full
// screen leave the window as configured.
void setup_app(ShellApplication& app);

}  // namespace launcher::shell
