#include "core/records/launcher_config.hpp"

#include "core/build_settings.hpp"

namespace launcher {

LauncherConfig default_launcher_config() {
  const std::string origin(kContentOrigin);
  LauncherConfig config;
  config.gameTitle = "Skarnhold";
  config.gameDirName = "Game";
  config.gameExecutable = "vorn.exe";
  config.manifestUrl = origin + "/game/manifest.json";
  config.contentUrls.news = origin + "/game/content/news.json";
  config.contentUrls.events = origin + "/game/content/events.json";
  config.contentUrls.bosses = origin + "/game/content/bosses.json";
  config.requestTimeoutMs = 30000;
  return config;
}

Result<LauncherConfig, JsonError> parse_launcher_config(std::string_view) {
  return JsonError{"not implemented", 1, 0, true};
}

std::string launcher_config_file_text(const LauncherConfig&) {
  return "{}";
}

}  // namespace launcher
