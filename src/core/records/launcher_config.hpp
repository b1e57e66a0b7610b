#pragma once
// "launcher-config.json": the launcher's settings, beside the executable.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/reader.hpp"

namespace launcher {

struct ContentUrls {
  std::string news;
  std::string events;
  std::string bosses;
  bool operator==(const ContentUrls&) const = default;
};

struct LauncherConfig {
  std::string gameTitle;
  std::string gameDirName;
  std::string gameExecutable;
  std::string manifestUrl;
  ContentUrls contentUrls;
  std::uint64_t requestTimeoutMs = 0;
  bool operator==(const LauncherConfig&) const = default;
};

LauncherConfig default_launcher_config();
Result<LauncherConfig, JsonError> parse_launcher_config(std::string_view text);
// The exact file text: two-space pretty JSON, no final line feed.
std::string launcher_config_file_text(const LauncherConfig& config);

}  // namespace launcher
