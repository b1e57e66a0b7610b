#pragma once
// Finding the client executable, which a package may put below the game folder.
#include <filesystem>
#include <optional>
#include <string>

#include "core/records/launcher_config.hpp"

namespace launcher {

std::filesystem::path resolve_client_exe(const std::filesystem::path& base,
                                         const LauncherConfig& config);
std::filesystem::path client_dir(const std::filesystem::path& base, const LauncherConfig& config);
// The search resolve_client_exe falls back on when the configured place is
// empty, made from folder: a file named like gameExecutable's last component.
std::optional<std::filesystem::path> find_client_below(const std::filesystem::path& folder,
                                                       const LauncherConfig& config);
// Searches folder and up to depth levels below it for a regular file whose name
// equals name with ASCII letters compared without regard to case.
std::optional<std::filesystem::path> find_file(const std::filesystem::path& folder,
                                               const std::string& name, unsigned depth);

}  // namespace launcher
