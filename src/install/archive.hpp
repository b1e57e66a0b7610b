#pragma once
// Unpacking ZIP packages from the server: outside input, so no entry may ever
// write outside its target folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace launcher {

// The entry name as a relative path below the target, or nothing when the name
// is unsafe ("..", rooted, drive letters, network shares, NUL).
std::optional<std::filesystem::path> safe_entry_path(std::string_view entry_name);

Result<void> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target);

// "temp/extract" under the base directory; touches nothing on disk.
std::filesystem::path extract_root(const std::filesystem::path& base);

}  // namespace launcher
