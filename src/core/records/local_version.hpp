#pragma once
// "version.json" in the game folder: what the launcher installed last.
#include <optional>
#include <string>
#include <string_view>

#include "base/json/reader.hpp"

namespace launcher {

struct LocalVersion {
  std::string installedVersion;
  std::optional<std::string> baseVersion;
  std::string lastUpdateAt;
  bool installedByLauncher = true;
  bool operator==(const LocalVersion&) const = default;
};

Result<LocalVersion, JsonError> parse_local_version(std::string_view text);
// The six-line file text (absent baseVersion written as null).
std::string local_version_file_text(const LocalVersion& record);
// The compact reply of update_game.
std::string local_version_reply_json(const LocalVersion& record);

}  // namespace launcher
