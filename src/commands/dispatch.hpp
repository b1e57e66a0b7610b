#pragma once
// The command handler the shell installs: page calls by name, each command run
// as its own task, each answering exactly once.
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "core/app_handle.hpp"
#include "core/launcher_state.hpp"
#include "platform/process_control.hpp"
#include "platform/task_runtime.hpp"

namespace launcher {

// The means to answer one page call. Exactly one of the two is called, once.
class InvokeResolver {
 public:
  virtual ~InvokeResolver() = default;
  virtual void resolve(std::string json) = 0;  // the page's promise resolves with it
  virtual void reject(std::string json) = 0;   // rejected with it (always a JSON string)
};

struct Invoke {
  std::string command;
  JsonValue args;  // the page's argument object
  std::shared_ptr<InvokeResolver> resolver;
};

// What the shell supplies to every command: the registered state, the
// application handle and the platform's processes, and the runtime to run on.
struct InvokeContext {
  LauncherState& state;
  AppHandle& app;
  platform::ProcessControl& processes;
  platform::TaskRuntime& runtime;
};

// True when the name is one of the ten commands and its task has started (or,
// when the system refused it a thread, the call has been rejected with that
// reason). When false the shell answers "Command {name} not found" itself.
bool handle_invoke(const InvokeContext& context, Invoke call);

// The shell's own text for a call that names no command.
std::string command_not_found_text(const std::string& name);

}  // namespace launcher
