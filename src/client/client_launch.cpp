// Starting the client and its configuration tool. Both return as soon as the
// program is started; the launcher never waits for either.
#include "client/client_launch.hpp"
#include "core/client_lookup.hpp"
#include "core/config.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "platform/folder_tree.hpp"
#include "platform/path_text.hpp"

namespace launcher {

Result<void> play_game(const LauncherState& state, platform::ProcessControl& processes) {
  const std::filesystem::path& base = state.base_dir;
  const LauncherConfig config = TRY(load_config(base));
  TRY(ensure_dirs(base, config));

  const std::filesystem::path executable = resolve_client_exe(base, config);
  const std::filesystem::path working_dir =
      executable.has_parent_path() ? executable.parent_path() : game_dir(base, config);
  if (!platform::path_exists(executable)) {
    return LauncherError::message(
        "Cliente nao instalado. Atualize ou repare os arquivos primeiro.");
  }
  if (auto started = processes.spawn_detached(executable, working_dir); !started) {
    return LauncherError::message("Falha ao iniciar " + platform::path_to_display_text(executable) +
                                  ": " + started.error().cause());
  }
  TRY(append_log(base, "Jogo iniciado: " + platform::path_to_display_text(executable)));
  return {};
}

Result<void> open_client_config(const LauncherState& state, platform::ProcessControl& processes) {
  const std::filesystem::path& base = state.base_dir;
  const LauncherConfig config = TRY(load_config(base));
  TRY(ensure_dirs(base, config));

  const std::filesystem::path folder = client_dir(base, config);
  // The search ignores ASCII case, so the lower-cased name finds any spelling.
  const std::filesystem::path tool =
      find_file(folder, "config.exe", 3).value_or(folder / "Config.exe");
  if (!platform::path_exists(tool)) {
    return LauncherError::message("Config.exe nao encontrado em " +
                                  platform::path_to_display_text(tool) + ".");
  }
  // The tool expects to run in the client folder, also when it lives deeper.
  if (auto started = processes.spawn_detached(tool, folder); !started) {
    return LauncherError::message("Falha ao abrir Config.exe: " + started.error().cause());
  }
  TRY(append_log(base, "Config.exe iniciado: " + platform::path_to_display_text(tool)));
  return {};
}

}  // namespace launcher
