#pragma once
// The launcher's entry point and its start-up sequence.

namespace launcher::shell {

// Hands over to run(); the process exits from inside when start-up fails.
void launcher_main();

// Starts the shell with the process, self-update and link-opener plug-ins, the
// setup hook and the command handler; builds the application context on a
// thread of its own; runs until the application ends. Failures end the
// process with exit code 101.
void run();

}  // namespace launcher::shell
