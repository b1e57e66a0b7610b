#include "core/commands.hpp"

namespace launcher {

Result<VideoSettings> get_settings(const LauncherState&) {
  return LauncherError::message("Comando get_settings ainda nao implementado.");
}

Result<VideoSettings> save_settings(const LauncherState&, const VideoSettings&) {
  return LauncherError::message("Comando save_settings ainda nao implementado.");
}

}  // namespace launcher
