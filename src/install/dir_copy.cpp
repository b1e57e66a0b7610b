#include "install/dir_copy.hpp"

#include <vector>

#include "platform/file_ops.hpp"
#include "platform/folder_tree.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

struct TreeEntry {
  fs::path relative;  // below the source
  native::EntryKind kind;
};

// The whole source tree, each folder before what it holds and wholly before
// its parent's next entry. Each folder is listed whole and closed before the
// walk goes into it, so the walk holds no folder open.
Result<std::vector<TreeEntry>> list_tree(const fs::path& source) {
  std::vector<TreeEntry> tree;
  struct Level {
    fs::path relative;
    std::vector<native::FolderEntry> entries;
    std::size_t next = 0;
  };
  std::vector<Level> levels;
  levels.push_back({fs::path(), TRY(native::list_folder(source))});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      continue;
    }
    const native::FolderEntry& entry = level.entries[level.next++];
    fs::path relative = level.relative / entry.name;
    tree.push_back({relative, entry.kind});
    if (entry.kind == native::EntryKind::Folder) {
      std::vector<native::FolderEntry> inner = TRY(native::list_folder(source / relative));
      levels.push_back({std::move(relative), std::move(inner)});
    }
  }
  return tree;
}

}  // namespace

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& target,
                                SourceAfterCopy after) {
  TRY(native::make_folders(target));
  const std::vector<TreeEntry> tree = TRY(list_tree(source));
  // A name the system cannot give in the target fails the copy before it
  // starts, naming the entry, rather than leaving the target half laid.
  for (const TreeEntry& entry : tree) {
    if (!native::path_fits(target / entry.relative))
      return native::name_too_long_error(native::path_to_display_text(entry.relative));
  }
  for (const TreeEntry& entry : tree) {
    const fs::path from = source / entry.relative;
    const fs::path to = target / entry.relative;
    if (entry.kind == native::EntryKind::Folder) {
      auto made = native::make_dir(to);
      if (made.is_error() && TRY(native::entry_kind(to)) != native::EntryKind::Folder)
        return io_error_from_errno(made.error());
      continue;
    }
    // A second name for a file about to lose its first one ends as a copy
    // would, without writing the data again. Only for a target that is not
    // there yet: an existing file is overwritten in place, as by a copy, and
    // anything else the link cannot do (another disk, no links) is copied.
    if (after == SourceAfterCopy::Removed && entry.kind == native::EntryKind::File &&
        native::link_file(from, to).has_value()) {
      continue;
    }
    TRY(native::copy_file_replacing(from, to));
  }
  return {};
}

Result<bool> move_into_empty(const fs::path& source, const fs::path& target) {
  // A target that cannot even be looked at is left to the copy, which then
  // fails as it always has.
  const Result<native::EntryKind> kind_found = native::entry_kind(target);
  if (kind_found.is_error())
    return false;
  const native::EntryKind kind = kind_found.value();
  if (kind == native::EntryKind::Folder) {
    const Result<std::vector<native::FolderEntry>> listing = native::list_folder(target);
    if (listing.is_error() || !listing.value().empty())
      return false;
    // A folder cannot be renamed over another everywhere. Something put into
    // it since the listing makes the removal fail, and the copy takes over.
    if (native::remove_empty_folder(target).is_error())
      return false;
  } else if (kind != native::EntryKind::Missing) {
    return false;
  }
  if (native::rename_replacing(source, target).has_value())
    return true;
  if (kind == native::EntryKind::Folder)
    TRY(native::make_folders(target));
  return false;
}

}  // namespace launcher
