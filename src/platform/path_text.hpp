#pragma once
// Paths as texts, both ways. The configuration and the server's documents are
// written for Windows; this is where their path texts become paths of the
// platform the launcher runs on (path_text_posix.cpp, path_text_windows.cpp).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/path_parts.hpp"

namespace launcher::platform {

// UTF-8 text as a path of this system, never through a local code page. Not
// split: a separator in the text stays what this system makes of it.
std::filesystem::path path_from_utf8(std::string_view text);

// base joined with a path text written for Windows. "\" separates components
// as well as "/"; empty components are dropped. A text with a root of its own
// (split_windows_path in platform/path_parts.hpp) replaces base as it would on
// Windows: a drive and rooted texts are absolute, "\\?\" and "\\.\" texts are
// taken whole. A text whose root this system lacks (has_root_of_this_system)
// names no place here and is refused before it is joined; the join itself
// still gives a path for it, below this system's root.
std::filesystem::path join_document_path(const std::filesystem::path& base, std::string_view text);

// Whether this system has the root a path text begins with, so that the text
// can name a place here: a relative or rooted text everywhere; a drive, a
// share (server and share both named), "\\?\" or a drive in the device
// namespace ("\\.\C:\") only where there are drives and shares. A device
// ("\\.\COM1", "\\.\pipe\x") is never a folder or a program's file.
bool has_root_of_this_system(const WindowsPathText& split);

// The path as UTF-8 text for the page; bytes that form no valid text become
// U+FFFD. Separators are this system's.
std::string path_to_display_text(const std::filesystem::path& path);

// The path as UTF-8 text, or nothing when it does not form valid text.
std::optional<std::string> path_to_exact_text(const std::filesystem::path& path);

}  // namespace launcher::platform
