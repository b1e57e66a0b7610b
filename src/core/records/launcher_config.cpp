#include "core/records/launcher_config.hpp"

#include "base/json/record_reader.hpp"
#include "base/json/record_writer.hpp"
#include "core/build_settings.hpp"

namespace launcher::json {

template <>
struct RecordShape<ContentUrls> {
  static constexpr std::string_view name = "ContentUrls";
  static constexpr auto members = std::make_tuple(required("news", &ContentUrls::news),
                                                  required("events", &ContentUrls::events),
                                                  required("bosses", &ContentUrls::bosses));
};

template <>
struct RecordShape<LauncherConfig> {
  static constexpr std::string_view name = "LauncherConfig";
  static constexpr auto members =
      std::make_tuple(required("gameTitle", &LauncherConfig::gameTitle),
                      required("gameDirName", &LauncherConfig::gameDirName),
                      required("gameExecutable", &LauncherConfig::gameExecutable),
                      required("manifestUrl", &LauncherConfig::manifestUrl),
                      required("contentUrls", &LauncherConfig::contentUrls),
                      required("requestTimeoutMs", &LauncherConfig::requestTimeoutMs));
};

}  // namespace launcher::json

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

Result<LauncherConfig, JsonError> parse_launcher_config(std::string_view text) {
  return json::parse_record_document<LauncherConfig>(text);
}

std::string launcher_config_file_text(const LauncherConfig& config) {
  return json::record_pretty_text(config);
}

}  // namespace launcher
