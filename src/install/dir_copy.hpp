#pragma once
#include <filesystem>

#include "core/result.hpp"

namespace launcher {

// Lays source over target: files overwritten, other files of target kept.
Result<void> copy_dir_recursive(const std::filesystem::path& source,
                                const std::filesystem::path& target);

}  // namespace launcher
