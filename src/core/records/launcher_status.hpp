#pragma once
// The reply of get_state.
#include <optional>
#include <string>

namespace launcher {

struct LauncherStatus {
  std::string baseDir;
  std::string gameDir;
  std::string gameExecutable;
  std::optional<std::string> installedVersion;
  bool gameExists = false;
  bool busy = false;
  std::string manifestUrl;
  bool operator==(const LauncherStatus&) const = default;
};

std::string launcher_status_json(const LauncherStatus& status);

}  // namespace launcher
