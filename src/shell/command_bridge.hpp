#pragma once
// How one page call is routed: to the launcher's command handler, to a shell
// operation, or refused before anything runs.
#include <span>
#include <string>
#include <string_view>

#include "shell/allowed_commands.hpp"

namespace launcher::shell {

enum class CallRoute {
  LauncherCommand,  // handed to the command handler; it answers "not found" itself
  ShellOperation,   // a granted "plugin:…" operation
  Refused,          // answered with the refusal text, nothing runs
};

struct CallDecision {
  CallRoute route;
  std::string refusal;  // set when Refused

  bool operator==(const CallDecision&) const = default;
};

// Shell and plug-in operations are named "plugin:…" and pass the permission
// check; every other name goes to the launcher's own handler. A page that the
// shell did not serve may call nothing at all.
CallDecision decide_call(std::string_view name, std::string_view window_label, PageOrigin origin,
                         const AllowedCommands& allowed);

// Whether page_uri belongs to one of the origins the shell serves itself
// ("skarnhold://localhost"): same scheme, host and port, nothing more.
PageOrigin classify_page(std::string_view page_uri, std::span<const std::string> local_origins);

}  // namespace launcher::shell
