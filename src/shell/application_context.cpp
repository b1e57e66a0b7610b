#include "shell/application_context.hpp"

#include "core/build_settings.hpp"
#include "shell/updater_key.hpp"

namespace launcher::shell {

ApplicationContext generate_context(const EmbeddedAssets& assets) {
  ApplicationContext context;
  context.identity = {"Skarnhold", std::string(kLauncherVersion), "com.skarnhold.launcher"};

  MainWindowConfig& main = context.window;
  main.label = "main";
  main.page = "/index.html";
  main.title = "Skarnhold";
  main.width = 1280;
  main.height = 720;
  main.min_width = 1280;
  main.min_height = 720;
  main.decorations = false;

  static_assert(kContentOrigin.starts_with("https://"),
                "the launcher's own update is fetched over HTTPS only");
  context.updater.endpoints = {std::string(kContentOrigin) + "/launcher/latest.json"};
  context.updater.pubkey = std::string(kUpdaterPublicKey);
  context.updater.windows_install_mode = "passive";
  context.updater.current_version = context.identity.version;

  const WindowIconImage icon = built_in_window_icon();
  context.window_icon = {icon.rgba, icon.width, icon.height};
  context.allowed_commands = &built_in_allowed_commands();
  context.assets = &assets;
  return context;
}

}  // namespace launcher::shell
