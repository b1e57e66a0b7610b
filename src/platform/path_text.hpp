#pragma once
// Paths as texts, both ways. The configuration and the server's documents are
// written for Windows; this is where their path texts become paths of the
// platform the launcher runs on (path_text_posix.cpp, path_text_windows.cpp).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::native {

// A path text written for Windows as a path of this system. "\" separates
// components as well as "/"; empty components are dropped. A text that starts
// with a separator, or with a drive letter and a colon, is absolute, so that
// joining it replaces the base. This system has no drives: the drive is
// dropped and the rest is taken from the root ("C:\Games\Vorn" is
// "/Games/Vorn"), which keeps such a path out of the launcher's folder instead
// of making a folder named "C:" inside it.
std::filesystem::path path_from_document_text(std::string_view text);

// The path as UTF-8 text for the page; bytes that form no valid text become
// U+FFFD. Separators are this system's.
std::string path_to_display_text(const std::filesystem::path& path);

// The path as UTF-8 text, or nothing when it does not form valid text.
std::optional<std::string> path_to_exact_text(const std::filesystem::path& path);

}  // namespace launcher::native
