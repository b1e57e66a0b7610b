#pragma once
// Replacing the running launcher with a fresh start of its executable.
#include "base/result.hpp"

namespace launcher::platform {

// Starts the launcher's executable anew (the launcher takes no arguments). On success
// this does not come back on platforms that replace the process image; where
// it starts a new process instead, the caller exits afterwards.
Result<void> restart_current_executable();

}  // namespace launcher::platform
