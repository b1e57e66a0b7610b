#pragma once
// The client's INI files ("postprocess.ini", "config_DX.ini"): reading the
// frame-rate limit and setting one key at a time, leaving every other line as
// it was.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace launcher {

// The first "FPSCap" line of the file, in any section, reduced to 60 or 120;
// nothing when the file cannot be read as UTF-8 text or has no such line. A
// byte-order mark at the start is no part of the first line.
std::optional<std::uint32_t> read_ini_fps_cap(const std::filesystem::path& path);

// Makes the first section named section hold the line "key=value", rewriting
// the key's first line there or adding it (and the section) when missing: the
// line that read_ini_fps_cap, and the client, take. The file is written whole
// with LF line endings, a UTF-8 byte-order mark at its start kept. A missing file counts as empty;
// a file that exists but cannot be read fails with its file error and is left
// as it is, so that nothing we could not read gets overwritten. The temporary
// name of the write is claimed in the folder claims.
Result<void> set_ini_value(const std::filesystem::path& path, std::string_view section,
                           std::string_view key, std::string_view value,
                           const std::filesystem::path& claims);

}  // namespace launcher
