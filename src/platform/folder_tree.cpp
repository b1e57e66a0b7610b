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

Result<void> make_folders(const std::filesystem::path& folder) {
  // Up to the first folder that is there, then down again making each.
  std::vector<std::filesystem::path> missing;
  std::filesystem::path at = folder;
  for (;;) {
    const EntryKind kind = TRY(entry_kind(at));
    if (kind == EntryKind::Folder)
      break;
    if (kind != EntryKind::Missing)
      return io_error_from(std::make_error_code(std::errc::not_a_directory));
    missing.push_back(at);
    const std::filesystem::path parent = at.parent_path();
    if (parent.empty() || parent == at)
      break;
    at = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto made = make_dir(*it);
    // Made meanwhile by someone else: as good as made here.
    if (made.is_error() && TRY(entry_kind(*it)) != EntryKind::Folder)
      return io_error_from_errno(made.error());
  }
  return {};
}

}  // namespace launcher::platform
