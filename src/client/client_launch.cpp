#include "core/commands.hpp"

namespace launcher {

Result<void> play_game(const LauncherState&, ProcessControl&) {
  return LauncherError::message("Comando play_game ainda nao implementado.");
}

Result<void> open_client_config(const LauncherState&, ProcessControl&) {
  return LauncherError::message("Comando open_client_config ainda nao implementado.");
}

}  // namespace launcher
