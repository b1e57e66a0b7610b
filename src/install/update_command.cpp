// The main road: bring the installed client up to the manifest's newest patch.
#include <filesystem>
#include <functional>
#include <optional>

#include "core/client_lookup.hpp"
#include "core/config.hpp"
#include "core/file_io.hpp"
#include "core/paths.hpp"
#include "core/records/game_manifest.hpp"
#include "install/client_closing.hpp"
#include "install/exclusive_task.hpp"
#include "install/leftovers.hpp"
#include "install/package_install.hpp"
#include "install/update_command.hpp"
#include "install/version_keeping.hpp"
#include "net/http_fetch.hpp"
#include "platform/folder_tree.hpp"

namespace launcher {
namespace {

// Unreadable counts as no record (a fresh or foreign folder); a record that is
// there but does not parse stops the update before anything is downloaded.
Result<std::optional<LocalVersion>> read_installed_version(const std::filesystem::path& base,
                                                           const LauncherConfig& config) {
  auto text = read_text_file(version_file(base, config));
  if (text.is_error())
    return std::optional<LocalVersion>();
  auto record = parse_local_version(text.value());
  if (record.is_error())
    return to_launcher_error(record.error());
  return std::optional<LocalVersion>(record.release_value());
}

bool client_present(const std::filesystem::path& base, const LauncherConfig& config) {
  return platform::path_exists(resolve_client_exe(base, config));
}

Result<LocalVersion> update_body(AppHandle& app, const LauncherState& state,
                                 platform::ProcessControl& processes) {
  const std::filesystem::path& base = state.base_dir;
  const LauncherConfig config = TRY(load_config(base));
  TRY(ensure_dirs(base, config));
  TRY(remove_leftovers(base, config));
  emit_progress(app, "update", "Verificando manifest", 0, 0);
  const GameManifest manifest = TRY(fetch_json(config, config.manifestUrl, &parse_game_manifest));
  std::optional<LocalVersion> record = TRY(read_installed_version(base, config));

  if (!client_present(base, config)) {
    TRY(close_running_client(app, base, config, processes));
    emit_progress(app, "base", "Baixando cliente completo", 0,
                  manifest.baseClient.size.value_or(0));
    TRY(install_package(app, base, config, "base-client", manifest.baseClient));
    record = LocalVersion{manifest.baseClient.version, manifest.baseClient.version,
                          format_unix_now(), true};
    TRY(write_local_version(base, config, *record));
  }

  std::string current = record.has_value() ? record->installedVersion : "0.0.0";
  for (const PackageRef& patch : manifest.patches) {
    if (compare_versions(patch.version, current) <= 0)
      continue;
    TRY(close_running_client(app, base, config, processes));
    emit_progress(app, "patch", "Aplicando patch " + patch.version, 0, patch.size.value_or(0));
    TRY(install_package(app, base, config, "patch-" + patch.version, patch));
    current = patch.version;
    std::optional<std::string> base_version;
    if (record.has_value())
      base_version = record->baseVersion;
    record = LocalVersion{patch.version, base_version, format_unix_now(), true};
    TRY(write_local_version(base, config, *record));
  }

  // A client that was there already, with no record and nothing to apply: tell
  // the page what the server publishes, without claiming it on disk.
  LocalVersion reply = record.has_value()
                           ? *record
                           : LocalVersion{manifest.gameVersion, manifest.baseClient.version,
                                          format_unix_now(), true};
  emit_progress(app, "done", "Cliente atualizado", 1, 1);
  return reply;
}

}  // namespace

Result<LocalVersion> update_game(AppHandle& app, LauncherState& state,
                                 platform::ProcessControl& processes) {
  return run_exclusive<LocalVersion>(
      state, [&]() -> Result<LocalVersion> { return update_body(app, state, processes); });
}

}  // namespace launcher
