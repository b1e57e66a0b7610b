#include "shell/application_context.hpp"

#include "core/build_settings.hpp"
#include "shell/updater_key.hpp"

namespace launcher::shell {

const MainWindowConfig* ApplicationContext::window(const std::string& label) const {
  for (const auto& config : windows) {
    if (config.label == label)
      return &config;
  }
  return nullptr;
}

JsonValue updater_settings() {
  JsonValue::Object windows;
  windows.emplace("installMode", "passive");
  JsonValue::Object settings;
  settings.emplace("endpoints", JsonValue::Array{JsonValue(std::string(kContentOrigin) +
                                                           "/launcher/latest.json")});
  settings.emplace("pubkey", std::string(kUpdaterPublicKey));
  settings.emplace("windows", std::move(windows));
  return settings;
}

ApplicationContext generate_context(const EmbeddedAssets& assets) {
  ApplicationContext context;
  context.identity = {"Skarnhold", "skarnhold", "0.1.5", "com.skarnhold.launcher"};

  MainWindowConfig main;
  main.label = "main";
  main.page = "/index.html";
  main.title = "Skarnhold";
  main.width = 1280;
  main.height = 720;
  main.min_width = 1280;
  main.min_height = 720;
  main.decorations = false;
  context.windows.push_back(std::move(main));

  context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                          "icons/icon.ico"};
  context.plugins.emplace("updater", updater_settings());
  context.package = {"Skarnhold",
                     "0.1.5",
                     0,
                     1,
                     5,
                     "Skarnhold",
                     "Launcher desktop do Skarnhold Vorn Client",
                     "skarnhold-launcher"};
  const WindowIconImage icon = built_in_window_icon();
  context.window_icon = {icon.rgba, icon.width, icon.height};
  context.allowed_commands = &built_in_allowed_commands();
  context.assets = &assets;
  return context;
}

ApplicationContext run_context_builder(const EmbeddedAssets& assets) {
  return generate_context(assets);
}

}  // namespace launcher::shell
