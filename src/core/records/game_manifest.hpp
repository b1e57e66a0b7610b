#pragma once
// The game manifest published by the content server.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/reader.hpp"

namespace launcher {

struct PackageRef {
  std::string version;
  std::string url;
  std::string sha256;
  std::optional<std::uint64_t> size;
  std::optional<std::string> extractTo;
  std::optional<std::string> notes;
  bool operator==(const PackageRef&) const = default;
};

struct RepairIndexRef {
  std::string url;
  std::optional<std::string> sha256;
  bool operator==(const RepairIndexRef&) const = default;
};

struct GameManifest {
  std::uint32_t schemaVersion = 0;
  std::string gameVersion;
  std::optional<std::string> minimumLauncherVersion;
  PackageRef baseClient;
  std::vector<PackageRef> patches;
  std::optional<RepairIndexRef> repairIndex;
  bool operator==(const GameManifest&) const = default;
};

Result<GameManifest, JsonError> parse_game_manifest(std::string_view text);

}  // namespace launcher
