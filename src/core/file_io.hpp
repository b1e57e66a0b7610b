#pragma once
// Whole-file reads and writes with the launcher's error texts.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace launcher {

// Reads a file whole as UTF-8 text. Io errors: the system's "… (os error N)",
// or "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);
// The same, but a missing file gives nothing instead of an error.
Result<std::optional<std::string>> read_text_file_if_exists(const std::filesystem::path& path);

// Replaces the file with bytes: written to a temporary file in the same folder,
// flushed, then renamed over the target, so that a crash never leaves a
// truncated file behind. The old file's permission bits are kept, and a
// symbolic link is written through (the file it points to is replaced).
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Writes a new file as write_file_atomic does, but only where there is none:
// false when a file is already there, which is left as it is.
Result<bool> create_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Creates a folder with its missing parents (an existing folder is success).
Result<void> create_dir_all(const std::filesystem::path& path);

}  // namespace launcher
