#include "core/commands.hpp"

namespace launcher {

std::string content_feeds_json(const ContentFeeds&) { return "null"; }

Result<ContentFeeds> get_content(const LauncherState&) {
  return LauncherError::message("Comando get_content ainda nao implementado.");
}

}  // namespace launcher
