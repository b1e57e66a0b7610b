#include "shell/setup_app.hpp"

namespace launcher::shell {

bool needs_borderless_fullscreen(platform::PhysicalSize monitor) {
  return monitor.width < 1280u || monitor.height < 720u;
}

void setup_app(ShellApplication& app) {
  app.manage(std::make_unique<LauncherState>(resolve_base_dir()));
  platform::NativeWindow* window = app.window("main");
  if (window == nullptr)
    return;
  auto monitor = window->current_monitor();
  if (!monitor || !monitor.value())
    return;
  if (needs_borderless_fullscreen(monitor.value()->size)) {
    (void)window->set_borderless_fullscreen();
  }
}

}  // namespace launcher::shell
