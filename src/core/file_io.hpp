#pragma once
// Whole-file reads and writes with the launcher's error texts.
#include <cstddef>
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

// read_text_file of a file that may hold at most max_bytes: a larger one is
// refused (an Io error) once that much has been read, never read whole.
Result<std::string> read_text_file_within(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace launcher
