#include "commands/state_queries.hpp"

#include "core/client_lookup.hpp"
#include "core/config.hpp"
#include "core/file_io.hpp"
#include "core/paths.hpp"
#include "core/records/local_version.hpp"
#include "platform/folder_tree.hpp"
#include "platform/path_text.hpp"

namespace launcher {

Result<LauncherStatus> get_state(const LauncherState& state) {
  const std::filesystem::path& base = state.base_dir;
  const LauncherConfig config = TRY(load_config(base));
  TRY(ensure_dirs(base, config));

  LauncherStatus status;
  // No readable record means no installed version; a record that is there but
  // does not parse is an error the player should see.
  if (auto text = read_text_file(version_file(base, config)); text.has_value()) {
    auto record = parse_local_version(text.value());
    if (record.is_error())
      return to_launcher_error(record.error());
    status.installedVersion = record.value().installedVersion;
  }

  status.gameExists = platform::path_exists(resolve_client_exe(base, config));

  // Only a read under the lock: a running update never makes this wait.
  const std::optional<bool> busy = state.busy.with_lock([](const bool& value) { return value; });
  if (!busy)
    return LauncherError::message("Falha ao ler estado ocupado.");
  status.busy = *busy;

  status.baseDir = platform::path_to_display_text(base);
  status.gameDir = platform::path_to_display_text(client_dir(base, config));
  status.gameExecutable = config.gameExecutable;
  status.manifestUrl = config.manifestUrl;
  return status;
}

std::string get_logs_dir(const LauncherState& state) {
  return platform::path_to_display_text(logs_dir(state.base_dir));
}

}  // namespace launcher
