#include "core/commands.hpp"

namespace launcher {

Result<LocalVersion> update_game(AppHandle&, LauncherState&, ProcessControl&) {
  return LauncherError::message("Comando update_game ainda nao implementado.");
}

}  // namespace launcher
