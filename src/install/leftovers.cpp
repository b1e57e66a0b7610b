#include "install/leftovers.hpp"

#include <map>
#include <optional>
#include <set>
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

// A claim that cannot be taken, for whatever reason, may be a live writer's:
// its files stay until a later sweep can tell.
std::optional<platform::RecordLock> take_claim(const fs::path& claim) {
  Result<std::optional<platform::RecordLock>> taken = platform::RecordLock::try_take(claim);
  if (!taken.has_value())
    return std::nullopt;
  return taken.release_value();
}

// The claims whose writers are gone, each taken and let go of again at once:
// one descriptor at a time, however many killed launchers left. A claim found
// abandoned stays so, since a writer makes its claim under a new name, so the
// temporaries listed after this are all its writer ever made. (One found free
// in the instant between its making and its locking is its writer's by the
// time the sweep takes it again, and stays with its files.)
Result<std::set<fs::path>> find_abandoned_claims(const fs::path& folder) {
  std::set<fs::path> abandoned;
  if (TRY(platform::entry_kind(folder)) != platform::EntryKind::Folder)
    return abandoned;
  for (const platform::FolderEntry& entry : TRY(platform::list_folder(folder))) {
    if (entry.kind == platform::EntryKind::File && platform::is_claim_name(entry.name) &&
        take_claim(folder / entry.name))
      abandoned.insert(entry.name);
  }
  return abandoned;
}

// The temporary files of the folders that the abandoned claims name, by claim.
Result<std::map<fs::path, std::vector<fs::path>>> find_abandoned_temporaries(
    const std::vector<fs::path>& folders, const std::set<fs::path>& abandoned) {
  std::map<fs::path, std::vector<fs::path>> temporaries;
  for (const fs::path& folder : folders) {
    if (TRY(platform::entry_kind(folder)) != platform::EntryKind::Folder)
      continue;
    for (const platform::FolderEntry& entry : TRY(platform::list_folder(folder))) {
      if (entry.kind != platform::EntryKind::File)
        continue;
      const std::optional<fs::path> claim = platform::claim_of_temporary(entry.name);
      if (claim && abandoned.contains(*claim))
        temporaries[*claim].push_back(folder / entry.name);
    }
  }
  return temporaries;
}

}  // namespace

Result<void> remove_leftovers(const fs::path& base, const LauncherConfig& config) {
  const fs::path work_folders = extract_dir(base);
  if (TRY(platform::entry_kind(work_folders)) == platform::EntryKind::Folder) {
    for (const platform::FolderEntry& entry : TRY(platform::list_folder(work_folders)))
      TRY(platform::remove_tree(work_folders / entry.name));
  }
  TRY(platform::remove_tree(held_client_path(base)));

  const fs::path claims = claims_dir(base);
  const std::set<fs::path> abandoned = TRY(find_abandoned_claims(claims));
  if (abandoned.empty())
    return {};
  std::vector<fs::path> folders = {base, launcher_dir(base), game_dir(base, config)};
  const fs::path client = client_dir(base, config);
  if (client.lexically_normal() != folders.back().lexically_normal())
    folders.push_back(client);
  const auto temporaries = TRY(find_abandoned_temporaries(folders, abandoned));
  // Claim by claim, each held while its files and then itself are removed, so
  // that no other sweep takes it meanwhile, and let go of before the next.
  for (const fs::path& name : abandoned) {
    const std::optional<platform::RecordLock> held = take_claim(claims / name);
    if (!held)
      continue;
    if (const auto found = temporaries.find(name); found != temporaries.end()) {
      for (const fs::path& temporary : found->second)
        TRY(platform::remove_entry(temporary));
    }
    TRY(platform::remove_entry(claims / name));
  }
  return {};
}

}  // namespace launcher
