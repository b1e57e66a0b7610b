#include "shell/command_bridge.hpp"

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
  for (const std::string& origin : local_origins) {
    if (origin.empty() || !page_uri.starts_with(origin))
      continue;
    const std::string_view rest = page_uri.substr(origin.size());
    // "skarnhold://localhost.example/" and "skarnhold://localhost:99/" are
    // other origins; only the end, a path, a query or a fragment may follow.
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
      return PageOrigin::Local;
    }
  }
  return PageOrigin::Foreign;
}

}  // namespace launcher::shell
