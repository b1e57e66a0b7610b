#include "core/commands.hpp"

namespace launcher {

Result<void> open_url(const std::string&, ProcessControl&) {
  return LauncherError::message("Comando open_url ainda nao implementado.");
}

}  // namespace launcher
