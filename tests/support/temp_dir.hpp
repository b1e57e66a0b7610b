#pragma once
// A fresh folder under the system's temporary folder, removed with its content
// when the fixture goes away.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace launcher::test {

// A path from UTF-8 text, as the launcher's texts are (a plain string would be
// read in the ANSI code page on Windows).
std::filesystem::path utf8_path(std::string_view text);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const {
    return path_ / utf8_path(relative);
  }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for fixtures and checks.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);
// Whether path appears within `limit`: a child program's sign of life.
bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit);

// Every path under root (relative, with "/") with what it holds: a file's
// content, "<dir>" for a folder, "-> target" for a symbolic link (never followed).
using TreeListing = std::map<std::string, std::string>;
TreeListing tree_listing(const std::filesystem::path& root);

}  // namespace launcher::test
