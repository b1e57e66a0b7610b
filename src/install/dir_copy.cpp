#include "install/dir_copy.hpp"

#include <vector>

#include "platform/file_ops.hpp"
#include "platform/folder_tree.hpp"
#include "platform/path_text.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSource = static_cast<std::size_t>(-1);

struct TreeEntry {
  std::size_t folder;  // the index of its folder's entry; kSource for the source itself
  fs::path name;
  platform::EntryKind kind;
};

// The whole source tree, each folder before what it holds and wholly before
// its parent's next entry. Each folder is listed whole and closed before the
// walk goes into it, so the walk holds no folder open. An entry keeps its name
// and its folder, not its path: a tree thousands of folders deep would
// otherwise cost a whole path for every folder in it.
Result<std::vector<TreeEntry>> list_tree(const fs::path& source) {
  std::vector<TreeEntry> tree;
  struct Level {
    std::size_t folder;
    std::vector<platform::FolderEntry> entries;
    std::size_t next = 0;
  };
  std::vector<Level> levels;
  std::vector<std::size_t> lengths;  // of at's text at each level
  fs::path at = source;
  levels.push_back({kSource, TRY(platform::list_folder(source))});
  lengths.push_back(at.native().size());
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      lengths.pop_back();
      if (!lengths.empty())
        at = fs::path(at.native().substr(0, lengths.back()));
      continue;
    }
    const platform::FolderEntry& entry = level.entries[level.next++];
    tree.push_back({level.folder, entry.name, entry.kind});
    if (entry.kind == platform::EntryKind::Folder) {
      at /= entry.name;
      std::vector<platform::FolderEntry> inner = TRY(platform::list_folder(at));
      levels.push_back({tree.size() - 1, std::move(inner)});
      lengths.push_back(at.native().size());
    }
  }
  return tree;
}

// Calls visit(entry, path below the source) for each entry in the tree's
// order, each path made from the one before it.
template <typename Visit>
Result<void> for_each_path(const std::vector<TreeEntry>& tree, Visit&& visit) {
  struct Open {
    std::size_t folder;
    std::size_t length;  // of relative's text with the folder's name
  };
  std::vector<Open> open;
  fs::path relative;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const TreeEntry& entry = tree[i];
    while (!open.empty() && open.back().folder != entry.folder)
      open.pop_back();
    relative = open.empty()
                   ? entry.name
                   : fs::path(relative.native().substr(0, open.back().length)) / entry.name;
    if (entry.kind == platform::EntryKind::Folder)
      open.push_back({i, relative.native().size()});
    TRY(visit(entry, relative));
  }
  return {};
}

}  // namespace

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& target,
                                SourceAfterCopy after) {
  TRY(platform::make_folders(target));
  const std::vector<TreeEntry> tree = TRY(list_tree(source));
  // A name the system cannot give in the target fails the copy before it
  // starts, naming the entry, rather than leaving the target half laid.
  TRY(for_each_path(tree, [&](const TreeEntry&, const fs::path& relative) -> Result<void> {
    if (!platform::path_fits(target / relative))
      return platform::name_too_long_error(platform::path_to_display_text(relative));
    return {};
  }));
  return for_each_path(tree, [&](const TreeEntry& entry, const fs::path& relative) -> Result<void> {
    const fs::path from = source / relative;
    const fs::path to = target / relative;
    if (entry.kind == platform::EntryKind::Folder) {
      TRY(platform::make_folders(to));
      return {};
    }
    // A second name for a file about to lose its first one ends as a copy
    // would, without writing the data again. Only for a target that is not
    // there yet: an existing file is overwritten in place, as by a copy, and
    // anything else the link cannot do (another disk, no links) is copied.
    if (after == SourceAfterCopy::Removed && entry.kind == platform::EntryKind::File &&
        platform::link_file(from, to).has_value()) {
      return {};
    }
    return platform::copy_file_replacing(from, to);
  });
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
