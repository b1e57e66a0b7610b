#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/records/launcher_config.hpp"
#include "core/records/local_version.hpp"

namespace launcher {

// Replaces "version.json" in the game folder (which must exist) with the record.
Result<void> write_local_version(const std::filesystem::path& base, const LauncherConfig& config,
                                 const LocalVersion& record);
// Unix time in whole seconds as decimal text ("0" before 1970).
std::string format_unix_now();
std::string format_unix_time(std::chrono::system_clock::time_point when);
// Negative when first is older, 0 when equal, positive when newer: the
// difference of the first differing parts when it fits, else its sign.
std::int32_t compare_versions(std::string_view first, std::string_view second);
// The dot-separated pieces as numbers; a piece that is not a plain signed
// 32-bit integer counts as 0. Never empty.
std::vector<std::int32_t> version_parts(std::string_view version);
// One step of version_parts: the piece that starts at position, which then
// moves past the piece's dot; nothing once the text is used up. Start at 0.
std::optional<std::int32_t> next_version_part(std::string_view version, std::size_t& position);

}  // namespace launcher
