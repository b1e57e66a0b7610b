#include "platform/folder_tree.hpp"

#include <system_error>
#include <utility>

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
  // top of the stack, by then empty.
  struct Pending {
    std::filesystem::path folder;
    bool emptied = false;
  };
  std::vector<Pending> pending;
  pending.push_back({path});
  while (!pending.empty()) {
    if (pending.back().emptied) {
      TRY(remove_empty_folder(pending.back().folder));
      pending.pop_back();
      continue;
    }
    pending.back().emptied = true;
    const std::filesystem::path folder = pending.back().folder;
    for (const FolderEntry& entry : TRY(list_folder(folder))) {
      if (entry.kind == EntryKind::Folder)
        pending.push_back({folder / entry.name});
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
