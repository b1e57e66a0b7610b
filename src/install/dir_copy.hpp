#pragma once
#include <filesystem>

#include "base/result.hpp"

namespace launcher {

// What becomes of the source once it has been laid over the target.
enum class SourceAfterCopy {
  Kept,     // still used: every file is copied
  Removed,  // removed right after (an unpacked package): a file the target does
            // not have yet takes the source's own data instead of a copy of it
};

// Lays source over target: files overwritten, other files of target kept.
Result<void> copy_dir_recursive(const std::filesystem::path& source,
                                const std::filesystem::path& target,
                                SourceAfterCopy after = SourceAfterCopy::Kept);

}  // namespace launcher
