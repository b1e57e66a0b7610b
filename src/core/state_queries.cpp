#include "core/commands.hpp"

namespace launcher {

Result<LauncherStatus> get_state(const LauncherState&) {
  return LauncherError::message("Comando get_state ainda nao implementado.");
}

std::string get_logs_dir(const LauncherState&) { return std::string(); }

}  // namespace launcher
