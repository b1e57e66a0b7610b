#pragma once
// Whole-file reads and writes with the launcher's error texts.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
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

// Reads a file holding one JSON document, however deeply it is indented: only
// its significant bytes (all but the blanks between tokens) are held, and a
// file with more than max_bytes of them is refused (an Io error) once they
// are read. A file that cannot be read, or is not UTF-8, is an Io error as
// for read_text_file; one that is not JSON is the reader's error
// (LauncherError::Json), its line and column those of the file.
Result<JsonValue> read_json_file_within(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace launcher
