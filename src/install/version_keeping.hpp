#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/launcher_config.hpp"
#include "core/records/local_version.hpp"
#include "core/result.hpp"

namespace launcher {

Result<void> write_local_version(const std::filesystem::path& base, const LauncherConfig& config,
                                 const LocalVersion& record);
// Unix time in whole seconds as decimal text ("0" before 1970).
std::string format_unix_now();
// Negative when first is older, 0 when equal, positive when newer.
std::int32_t compare_versions(std::string_view first, std::string_view second);
std::vector<std::int64_t> version_parts(std::string_view version);

}  // namespace launcher
