#include "core/paths.hpp"

#include "platform/path_text.hpp"

namespace launcher {

std::filesystem::path join_path(const std::filesystem::path& base, std::string_view relative) {
  // An absolute right-hand side replaces base, as on the system the documents are written for.
  return platform::join_document_path(base, relative);
}

std::filesystem::path game_dir(const std::filesystem::path& base, const LauncherConfig& config) {
  return join_path(base, config.gameDirName);
}

std::filesystem::path temp_dir(const std::filesystem::path& base) {
  return base / "temp";
}

std::filesystem::path downloads_dir(const std::filesystem::path& base) {
  return temp_dir(base) / "downloads";
}

std::filesystem::path claims_dir(const std::filesystem::path& base) {
  return temp_dir(base);
}

std::filesystem::path extract_dir(const std::filesystem::path& base) {
  return temp_dir(base) / "extract";
}

std::filesystem::path launcher_dir(const std::filesystem::path& base) {
  return base / "Launcher";
}

std::filesystem::path logs_dir(const std::filesystem::path& base) {
  return launcher_dir(base) / "logs";
}

std::filesystem::path config_file(const std::filesystem::path& base) {
  return base / "launcher-config.json";
}

std::filesystem::path version_file(const std::filesystem::path& base,
                                   const LauncherConfig& config) {
  return game_dir(base, config) / "version.json";
}

}  // namespace launcher
