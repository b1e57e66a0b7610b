#include "install/dir_copy.hpp"
#include "platform/os_error.hpp"

#include <vector>

#include "platform/file_ops.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

struct Level {
  fs::directory_iterator entries;
  fs::path target;
};

Result<Level> open_level(const fs::path& source, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error)
    return io_error_from(error);
  fs::directory_iterator entries(source, error);
  if (error)
    return io_error_from(error);
  return Level{std::move(entries), target};
}

}  // namespace

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& target,
                                SourceAfterCopy after) {
  // Depth-first with an explicit stack: a subfolder is copied whole before the
  // next entry of its parent, and a deep tree never deepens the call stack.
  std::vector<Level> levels;
  levels.push_back(TRY(open_level(source, target)));
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.entries == fs::directory_iterator()) {
      levels.pop_back();
      continue;
    }
    const fs::directory_entry entry = *level.entries;
    const fs::path entry_target = level.target / entry.path().filename();
    std::error_code error;
    level.entries.increment(error);
    if (error)
      return io_error_from(error);

    const fs::file_status status = entry.symlink_status(error);
    if (error)
      return io_error_from(error);
    if (status.type() == fs::file_type::directory) {
      levels.push_back(TRY(open_level(entry.path(), entry_target)));
      continue;
    }
    // A second name for a file about to lose its first one ends as a copy
    // would, without writing the data again. Only for a target that is not
    // there yet: an existing file is overwritten in place, as by a copy, and
    // anything else the link cannot do (another disk, no links) is copied.
    if (after == SourceAfterCopy::Removed && status.type() == fs::file_type::regular) {
      fs::create_hard_link(entry.path(), entry_target, error);
      if (!error)
        continue;
      error.clear();
    }
    TRY(native::copy_file_replacing(entry.path(), entry_target));
  }
  return {};
}

}  // namespace launcher
