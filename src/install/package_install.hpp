#pragma once
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/records/game_manifest.hpp"
#include "core/records/launcher_config.hpp"

namespace launcher {

// Downloads the package to "temp/downloads/{label}.zip", checks its digest,
// unpacks it into a fresh "temp/extract/{label}" and lays that over the game folder.
Result<void> install_package(AppHandle& app, const std::filesystem::path& base,
                             const LauncherConfig& config, const std::string& label,
                             const PackageRef& package);

}  // namespace launcher
