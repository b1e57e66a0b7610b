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

// Lays source over a target that is missing or an empty folder by giving
// source the target's name, in one step: what a copy followed by removing
// source gives, without writing anything again. False, with both left as they
// were, when target holds anything, is a link or something other than a
// folder, cannot be looked at, or when the move is not possible (another
// disk); the caller copies then. A failure to put an emptied target back is
// an error.
Result<bool> move_into_empty(const std::filesystem::path& source,
                             const std::filesystem::path& target);

}  // namespace launcher
