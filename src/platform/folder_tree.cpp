#include "platform/folder_tree.hpp"

#include <cstddef>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_ops.hpp"
#include "platform/os_error.hpp"

namespace launcher::platform {

Result<void> remove_tree(const std::filesystem::path& path) {
  const EntryKind kind = TRY(entry_kind(path));
  if (kind == EntryKind::Missing)
    return {};
  if (kind != EntryKind::Folder)
    return remove_entry(path);
  // Each folder is listed whole once; it is removed when it comes back to the
  // top of the stack, by then empty. The stack keeps each folder's name and
  // depth, and the path of the folder being visited is one text cut back and
  // extended as the walk goes: a path object keeps a record of each of its
  // parts, so a path per pending folder would cost the square of the depth.
  using Text = std::filesystem::path::string_type;
  struct Pending {
    Text name;
    std::size_t depth = 0;
    bool emptied = false;
  };
  Text current = path.native();
  // ends[d]: the length of current's text up to the folder visited at depth d.
  std::vector<std::size_t> ends = {current.size()};
  std::vector<Pending> pending;
  pending.push_back({Text(), 0});
  while (!pending.empty()) {
    Pending& top = pending.back();
    // Whatever is visited at a depth lies below the folder last visited one
    // depth up, which is still its parent.
    if (top.depth > 0) {
      current.resize(ends[top.depth - 1]);
      current += std::filesystem::path::preferred_separator;
      current += top.name;
      ends.resize(top.depth + 1);
      ends[top.depth] = current.size();
    } else {
      current.resize(ends[0]);
    }
    const std::filesystem::path folder(current);
    if (top.emptied) {
      TRY(remove_empty_folder(folder));
      pending.pop_back();
      continue;
    }
    top.emptied = true;
    const std::size_t depth = top.depth + 1;
    for (const FolderEntry& entry : TRY(list_folder(folder))) {
      if (entry.kind == EntryKind::Folder)
        pending.push_back({entry.name.native(), depth});
      else
        TRY(remove_entry(folder / entry.name));
    }
  }
  return {};
}

LauncherError name_too_long_error(const std::string& entry) {
  const LauncherError system = io_error_from(std::make_error_code(std::errc::filename_too_long));
  return LauncherError::io(system.cause() + ": " + entry);
}

bool path_exists(const std::filesystem::path& path) {
  const Result<EntryKind> kind = followed_kind(path);
  return kind.has_value() && kind.value() != EntryKind::Missing;
}

namespace {

// Whether what stands at path, of the given kind, serves as a folder; a
// fault that says why not when it cannot.
Result<bool> serves_as_folder(const std::filesystem::path& path, EntryKind kind) {
  if (kind == EntryKind::Missing)
    return false;
  if (kind == EntryKind::Link)
    kind = TRY(followed_kind(path));
  if (kind == EntryKind::Folder)
    return true;
  // A link whose folder is gone (another disk not there) says so, rather
  // than that a file is in the way.
  if (kind == EntryKind::Missing)
    return io_error_from(std::make_error_code(std::errc::no_such_file_or_directory));
  return io_error_from(std::make_error_code(std::errc::file_exists));
}

}  // namespace

Result<void> make_folders(const std::filesystem::path& folder) {
  if (folder.empty())
    return {};
  // Up to the first folder that is there, then down again making each.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path at = folder;
  for (;;) {
    const EntryKind kind = TRY(entry_kind(at));
    if (TRY(serves_as_folder(at, kind)))
      break;
    missing.push_back(at);
    const std::filesystem::path parent = at.parent_path();
    if (parent.empty() || parent == at)
      break;
    at = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto made = make_dir(*it);
    // Made meanwhile by someone else: as good as made here.
    if (made.is_error()) {
      const Result<EntryKind> kind = entry_kind(*it);
      if (!kind.has_value() || kind.value() == EntryKind::Missing)
        return io_error_from_errno(made.error());
      TRY(serves_as_folder(*it, kind.value()));
    }
  }
  return {};
}

}  // namespace launcher::platform
