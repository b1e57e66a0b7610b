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

// Where the client executable of a package waits while the rest is laid: out
// of the work folder, so that the copy does not take it along, and out of the
// folder of work folders too, whose names come from the server's version texts.
std::filesystem::path held_client_path(const std::filesystem::path& base);

}  // namespace launcher
