#include "core/commands.hpp"

namespace launcher {

Result<std::string> repair_game(AppHandle&, LauncherState&, ProcessControl&) {
  return LauncherError::message("Comando repair_game ainda nao implementado.");
}

}  // namespace launcher
