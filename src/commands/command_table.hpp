#pragma once
// The ten commands the page may call, by name: each reads its arguments, runs
// the module that does its work and gives its reply as JSON text.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "commands/dispatch.hpp"

namespace launcher {

// What a command's work gives: its reply as JSON text, or its error.
using Reply = Result<std::string>;

// Argument errors are the shell's texts, not LauncherErrors: they go to the
// page as they are. A body sets argument_error and returns an empty reply then.
using CommandBody = Reply (*)(const InvokeContext&, const Invoke&, std::string& argument_error);

struct Command {
  std::string_view name;
  CommandBody body;
};

// The command of that name; nullptr when there is none.
const Command* find_command(std::string_view name);

}  // namespace launcher
