#pragma once
// The folder layout under the base directory. The configuration and the
// server's documents are written for Windows, so joins of their relative paths
// take "\" as a separator as well as "/", and an absolute path (rooted, or with
// a drive letter) replaces what comes before it.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/records/launcher_config.hpp"

namespace launcher {

// base joined with a path text from the configuration or the server.
std::filesystem::path join_path(const std::filesystem::path& base, std::string_view relative);

std::filesystem::path game_dir(const std::filesystem::path& base, const LauncherConfig& config);
std::filesystem::path temp_dir(const std::filesystem::path& base);       // "temp"
std::filesystem::path downloads_dir(const std::filesystem::path& base);  // "temp/downloads"
std::filesystem::path extract_dir(const std::filesystem::path& base);    // "temp/extract"
std::filesystem::path launcher_dir(const std::filesystem::path& base);   // "Launcher"
std::filesystem::path logs_dir(const std::filesystem::path& base);       // "Launcher/logs"
std::filesystem::path config_file(const std::filesystem::path& base);    // "launcher-config.json"
std::filesystem::path version_file(const std::filesystem::path& base, const LauncherConfig& config);
// Where writers claim the names of their temporary files ("temp"), so that the
// sweep can tell which of those files are the launcher's.
std::filesystem::path claims_dir(const std::filesystem::path& base);

}  // namespace launcher
