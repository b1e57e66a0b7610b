#include "shell/command_bridge.hpp"

#include "platform/page_origin.hpp"

namespace launcher::shell {

CallDecision decide_call(std::string_view name, std::string_view window_label, PageOrigin origin,
                         const AllowedCommands& allowed) {
  if (name.starts_with("plugin:")) {
    if (allowed.allows(name, window_label, origin))
      return {CallRoute::ShellOperation, {}};
    return {CallRoute::Refused, not_allowed_text(name)};
  }
  // The launcher's commands need no grant, but they touch the player's files
  // and start programs: only our own pages reach them.
  if (origin != PageOrigin::Local)
    return {CallRoute::Refused, not_allowed_text(name)};
  return {CallRoute::LauncherCommand, {}};
}

PageOrigin classify_page(std::string_view page_uri, std::span<const std::string> local_origins) {
  return platform::is_local_uri(page_uri, local_origins) ? PageOrigin::Local : PageOrigin::Foreign;
}

}  // namespace launcher::shell
