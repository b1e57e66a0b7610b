#include "install/leftovers.hpp"

#include <vector>

#include "core/client_lookup.hpp"
#include "core/paths.hpp"
#include "install/package_install.hpp"
#include "platform/folder_tree.hpp"
#include "platform/process_presence.hpp"
#include "platform/temporary_name.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

Result<void> remove_abandoned_temporaries(const fs::path& folder) {
  if (TRY(platform::entry_kind(folder)) != platform::EntryKind::Folder)
    return {};
  for (const platform::FolderEntry& entry : TRY(platform::list_folder(folder))) {
    if (entry.kind != platform::EntryKind::File)
      continue;
    const std::optional<std::uint64_t> writer = platform::temporary_writer(entry.name);
    if (writer && !platform::process_is_running(*writer))
      TRY(platform::remove_entry(folder / entry.name));
  }
  return {};
}

}  // namespace

Result<void> remove_leftovers(const fs::path& base, const LauncherConfig& config) {
  const fs::path work_folders = extract_dir(base);
  if (TRY(platform::entry_kind(work_folders)) == platform::EntryKind::Folder) {
    for (const platform::FolderEntry& entry : TRY(platform::list_folder(work_folders)))
      TRY(platform::remove_tree(work_folders / entry.name));
  }
  TRY(platform::remove_tree(held_client_path(base)));

  std::vector<fs::path> folders = {base, launcher_dir(base), game_dir(base, config)};
  const fs::path client = client_dir(base, config);
  if (client.lexically_normal() != folders.back().lexically_normal())
    folders.push_back(client);
  for (const fs::path& folder : folders)
    TRY(remove_abandoned_temporaries(folder));
  return {};
}

}  // namespace launcher
