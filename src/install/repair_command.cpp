// Bringing a damaged client back: file by file against the repair index, or by
// reinstalling the full client when the server publishes no index.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "core/config.hpp"
#include "core/paths.hpp"
#include "core/records/game_manifest.hpp"
#include "core/records/repair_index.hpp"
#include "install/client_closing.hpp"
#include "install/digests_ahead.hpp"
#include "install/exclusive_task.hpp"
#include "install/leftovers.hpp"
#include "install/package_install.hpp"
#include "install/path_tree.hpp"
#include "install/repair_command.hpp"
#include "install/version_keeping.hpp"
#include "net/digest.hpp"
#include "net/http_fetch.hpp"
#include "net/package_download.hpp"
#include "platform/folder_tree.hpp"
#include "platform/path_parts.hpp"

namespace launcher {
namespace {

// The index comes from the server: a path that could leave the game folder,
// or that Windows would read as a drive, a stream or a device, is refused
// before anything is written, whatever the rest of the index says. The parts
// below the game folder otherwise; a path must name a file there.
std::optional<std::vector<std::string_view>> parts_in_game_dir(std::string_view path) {
  std::optional<std::vector<std::string_view>> parts =
      platform::parts_below_target(path, platform::ParentParts::Refuse);
  if (!parts || parts->empty())
    return std::nullopt;
  return parts;
}

// The files this repair has written and the folders it made for them, as the
// game folder's file system tells names apart. A digest read ahead of such a
// file, or of a file below one, may tell of what was there before, so it is
// read again.
class RepairedPaths {
 public:
  bool changed(const std::vector<std::string_view>& parts) const {
    PathTree::Node node = PathTree::kRoot;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      node = touched_.find(node, parts[i]);
      if (node == PathTree::kNone)
        return false;
      if (i + 1 < parts.size() && (touched_.marks(node) & kFile))
        return true;
    }
    return !parts.empty();
  }
  void add(const std::vector<std::string_view>& parts) {
    PathTree::Node node = PathTree::kRoot;
    for (std::string_view part : parts)
      node = touched_.add(node, part);
    if (!parts.empty())
      touched_.mark(node, kFile);
  }

 private:
  static constexpr std::uint8_t kFile = 1;
  PathTree touched_{PathTree::Names::Folded};
};

// found: what the target held before this file's turn (digest_if_present).
// True when the file had to be downloaded again.
Result<bool> repair_file(AppHandle& app, const std::filesystem::path& target,
                         Result<std::optional<std::string>> found, const LauncherConfig& config,
                         const RepairFile& file, std::uint64_t position, std::uint64_t count) {
  const std::optional<std::string> digest_before = TRY(std::move(found));
  if (digest_before && digest_matches(file.sha256, *digest_before))
    return false;
  emit_progress(app, "repair", "Reparando " + file.path, position, count);
  if (target.has_parent_path())
    TRY(platform::make_folders(target.parent_path()));
  TRY(download_file(app, config, file.url, target, file.path, file.size));
  const std::string digest = TRY(sha256_file(target));
  if (!digest_matches(file.sha256, digest)) {
    return LauncherError::message("Hash invalido ao reparar " + file.path + ".");
  }
  return true;
}

Result<std::string> repair_from_index(AppHandle& app, const std::filesystem::path& base,
                                      const LauncherConfig& config, const GameManifest& manifest,
                                      const RepairIndexRef& index_ref) {
  emit_progress(app, "repair", "Carregando indice de reparo", 0, 0);
  const RepairIndex index = TRY(fetch_json(config, index_ref.url, &parse_repair_index));
  const std::filesystem::path game_folder = game_dir(base, config);
  // Every path is checked before the first file is touched, so a hostile index
  // cannot get some of its files written before it is refused. A path longer
  // than the system can name in this game folder, by a part or by the whole,
  // is refused the same way, naming it, rather than by the system's own error
  // that names nothing.
  for (const RepairFile& file : index.files) {
    const auto parts = parts_in_game_dir(file.path);
    if (!parts || !platform::path_fits(platform::join_parts(game_folder, *parts))) {
      return LauncherError::message("Caminho invalido no indice de reparo: " +
                                    message_excerpt(file.path));
    }
  }
  // Each target is joined when its turn comes rather than all at once: an
  // index may list millions of files.
  const auto target_of = [&](std::size_t i) {
    return platform::join_parts(game_folder, *parts_in_game_dir(index.files[i].path));
  };

  // The files are digested ahead on every core; what is repaired, and in
  // which order, is decided here one file after another in index order.
  DigestsAhead digests(index.files.size(), target_of);
  RepairedPaths repaired;
  const std::uint64_t count = index.files.size();
  for (std::uint64_t i = 0; i < count; ++i) {
    const RepairFile& file = index.files[i];
    const std::vector<std::string_view> parts = *parts_in_game_dir(file.path);
    const std::filesystem::path target = platform::join_parts(game_folder, parts);
    Result<std::optional<std::string>> found = digests.take(i);
    if (repaired.changed(parts))
      found = digest_if_present(target);
    if (TRY(repair_file(app, target, std::move(found), config, file, i + 1, count)))
      repaired.add(parts);
  }
  TRY(write_local_version(
      base, config,
      LocalVersion{manifest.gameVersion, manifest.baseClient.version, format_unix_now(), true}));
  emit_progress(app, "done", "Arquivos reparados", 1, 1);
  return std::string("repair-index");
}

Result<std::string> reinstall_base(AppHandle& app, const std::filesystem::path& base,
                                   const LauncherConfig& config, const GameManifest& manifest) {
  emit_progress(app, "repair", "Reinstalando cliente base", 0,
                manifest.baseClient.size.value_or(0));
  TRY(install_package(app, base, config, "repair-base-client", manifest.baseClient));
  TRY(write_local_version(base, config,
                          LocalVersion{manifest.baseClient.version, manifest.baseClient.version,
                                       format_unix_now(), true}));
  emit_progress(app, "done", "Reparo concluido", 1, 1);
  return std::string("base-package");
}

Result<std::string> repair_client_files(AppHandle& app, const LauncherState& state,
                                        platform::ProcessControl& processes) {
  const std::filesystem::path& base = state.base_dir;
  const LauncherConfig config = TRY(load_config(base));
  TRY(ensure_dirs(base, config));
  TRY(remove_leftovers(base, config));
  const GameManifest manifest = TRY(fetch_json(config, config.manifestUrl, &parse_game_manifest));
  TRY(close_running_client(app, base, config, processes));
  if (manifest.repairIndex.has_value()) {
    return repair_from_index(app, base, config, manifest, *manifest.repairIndex);
  }
  return reinstall_base(app, base, config, manifest);
}

}  // namespace

Result<std::string> repair_game(AppHandle& app, LauncherState& state,
                                platform::ProcessControl& processes) {
  return run_exclusive<std::string>(
      state, [&]() -> Result<std::string> { return repair_client_files(app, state, processes); });
}

}  // namespace launcher
