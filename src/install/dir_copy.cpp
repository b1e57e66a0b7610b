#include "install/dir_copy.hpp"

#include <vector>

#include "platform/file_ops.hpp"
#include "platform/folder_tree.hpp"
#include "platform/path_text.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

struct TreeEntry {
  fs::path relative;  // below the source
  platform::EntryKind kind;
};

// The whole source tree, each folder before what it holds and wholly before
// its parent's next entry. Each folder is listed whole and closed before the
// walk goes into it, so the walk holds no folder open.
Result<std::vector<TreeEntry>> list_tree(const fs::path& source) {
  std::vector<TreeEntry> tree;
  struct Level {
    fs::path relative;
    std::vector<platform::FolderEntry> entries;
    std::size_t next = 0;
  };
  std::vector<Level> levels;
  levels.push_back({fs::path(), TRY(platform::list_folder(source))});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      continue;
    }
    const platform::FolderEntry& entry = level.entries[level.next++];
    fs::path relative = level.relative / entry.name;
    tree.push_back({relative, entry.kind});
    if (entry.kind == platform::EntryKind::Folder) {
      std::vector<platform::FolderEntry> inner = TRY(platform::list_folder(source / relative));
      levels.push_back({std::move(relative), std::move(inner)});
    }
  }
  return tree;
}

}  // namespace

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& target,
                                SourceAfterCopy after) {
  TRY(platform::make_folders(target));
  const std::vector<TreeEntry> tree = TRY(list_tree(source));
  // A name the system cannot give in the target fails the copy before it
  // starts, naming the entry, rather than leaving the target half laid.
  for (const TreeEntry& entry : tree) {
    if (!platform::path_fits(target / entry.relative))
      return platform::name_too_long_error(platform::path_to_display_text(entry.relative));
  }
  for (const TreeEntry& entry : tree) {
    const fs::path from = source / entry.relative;
    const fs::path to = target / entry.relative;
    if (entry.kind == platform::EntryKind::Folder) {
      TRY(platform::make_folders(to));
      continue;
    }
    // A second name for a file about to lose its first one ends as a copy
    // would, without writing the data again. Only for a target that is not
    // there yet: an existing file is overwritten in place, as by a copy, and
    // anything else the link cannot do (another disk, no links) is copied.
    if (after == SourceAfterCopy::Removed && entry.kind == platform::EntryKind::File &&
        platform::link_file(from, to).has_value()) {
      continue;
    }
    TRY(platform::copy_file_replacing(from, to));
  }
  return {};
}

Result<bool> move_into_empty(const fs::path& source, const fs::path& target) {
  // A target that cannot even be looked at is left to the copy, which then
  // fails as it always has.
  const Result<platform::EntryKind> kind_found = platform::entry_kind(target);
  if (kind_found.is_error())
    return false;
  const platform::EntryKind kind = kind_found.value();
  if (kind == platform::EntryKind::Folder) {
    const Result<std::vector<platform::FolderEntry>> listing = platform::list_folder(target);
    if (listing.is_error() || !listing.value().empty())
      return false;
    // A folder cannot be renamed over another everywhere. Something put into
    // it since the listing makes the removal fail, and the copy takes over.
    if (platform::remove_empty_folder(target).is_error())
      return false;
  } else if (kind != platform::EntryKind::Missing) {
    return false;
  }
  if (platform::rename_replacing(source, target).has_value())
    return true;
  if (kind == platform::EntryKind::Folder)
    TRY(platform::make_folders(target));
  return false;
}

}  // namespace launcher
