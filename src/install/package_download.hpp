#pragma once
// Streaming a package or a repaired file from the content server to disk.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/app_handle.hpp"
#include "core/records/launcher_config.hpp"
#include "core/result.hpp"

namespace launcher {

Result<void> download_file(AppHandle& app, const LauncherConfig& config, const std::string& url,
                           const std::filesystem::path& destination, const std::string& label,
                           std::uint64_t size_hint);

}  // namespace launcher
