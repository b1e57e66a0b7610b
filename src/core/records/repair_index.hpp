#pragma once
// The repair index: every client file with its digest.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/reader.hpp"

namespace launcher {

struct RepairFile {
  std::string path;
  std::string sha256;
  std::optional<std::uint64_t> size;
  std::string url;
  bool operator==(const RepairFile&) const = default;
};

struct RepairIndex {
  std::uint32_t schemaVersion = 0;
  std::string gameVersion;
  std::vector<RepairFile> files;
  bool operator==(const RepairIndex&) const = default;
};

Result<RepairIndex, JsonError> parse_repair_index(std::string_view text);

}  // namespace launcher
