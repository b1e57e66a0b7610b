#pragma once
// Loading "launcher-config.json" and making the folder tree: the first two
// steps of every command but get_logs_dir and open_url.
#include <filesystem>

#include "base/result.hpp"
#include "core/records/launcher_config.hpp"

namespace launcher {

Result<LauncherConfig> load_config(const std::filesystem::path& base);
Result<void> ensure_dirs(const std::filesystem::path& base, const LauncherConfig& config);

}  // namespace launcher
