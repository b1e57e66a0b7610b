#pragma once
// Replacing one of the client's settings files whole.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "platform/file_ops.hpp"

namespace launcher {

// Writes bytes as the file's whole content through a temporary file and a
// rename, so the client never finds a half-written file. A file marked
// read-only is refused with the file error a write into it gives, as the
// player asked for it to be left alone: a rename alone would replace it. The
// temporary name is claimed in the folder claims.
Result<void> replace_settings_file(const std::filesystem::path& path, std::string_view bytes,
                                   const std::filesystem::path& claims);
// The same with the content written piece by piece as content produces it.
Result<void> replace_settings_file(const std::filesystem::path& path,
                                   const platform::FileContent& content,
                                   const std::filesystem::path& claims);

}  // namespace launcher
