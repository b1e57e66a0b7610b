#include "install/leftovers.hpp"

#include <set>
#include <utility>
#include <vector>

#include "core/client_lookup.hpp"
#include "core/paths.hpp"
#include "install/package_install.hpp"
#include "platform/folder_tree.hpp"
#include "platform/record_lock.hpp"
#include "platform/temporary_name.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Claims whose writers are gone, held by the sweep until their files are.
struct AbandonedClaims {
  std::set<fs::path> names;
  std::vector<std::pair<fs::path, platform::RecordLock>> held;
};

Result<AbandonedClaims> take_abandoned_claims(const fs::path& folder) {
  AbandonedClaims abandoned;
  if (TRY(platform::entry_kind(folder)) != platform::EntryKind::Folder)
    return abandoned;
  for (const platform::FolderEntry& entry : TRY(platform::list_folder(folder))) {
    if (entry.kind != platform::EntryKind::File || !platform::is_claim_name(entry.name))
      continue;
    // A claim that cannot be taken, for whatever reason, may be a live
    // writer's: its files stay until a later sweep can tell.
    const fs::path claim = folder / entry.name;
    Result<std::optional<platform::RecordLock>> taken = platform::RecordLock::try_take(claim);
    if (!taken.has_value() || !taken.value())
      continue;
    abandoned.names.insert(entry.name);
    abandoned.held.emplace_back(claim, std::move(*taken.value()));
  }
  return abandoned;
}

Result<void> remove_abandoned_temporaries(const fs::path& folder,
                                          const AbandonedClaims& abandoned) {
  if (TRY(platform::entry_kind(folder)) != platform::EntryKind::Folder)
    return {};
  for (const platform::FolderEntry& entry : TRY(platform::list_folder(folder))) {
    if (entry.kind != platform::EntryKind::File)
      continue;
    const std::optional<fs::path> claim = platform::claim_of_temporary(entry.name);
    if (claim && abandoned.names.contains(*claim))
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

  const AbandonedClaims abandoned = TRY(take_abandoned_claims(claims_dir(base)));
  if (abandoned.held.empty())
    return {};
  std::vector<fs::path> folders = {base, launcher_dir(base), game_dir(base, config)};
  const fs::path client = client_dir(base, config);
  if (client.lexically_normal() != folders.back().lexically_normal())
    folders.push_back(client);
  for (const fs::path& folder : folders)
    TRY(remove_abandoned_temporaries(folder, abandoned));
  // Removed while still held, so that no other sweep takes them meanwhile.
  for (const auto& [claim, lock] : abandoned.held)
    TRY(platform::remove_entry(claim));
  return {};
}

}  // namespace launcher
