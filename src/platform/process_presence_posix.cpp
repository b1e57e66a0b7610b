#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/process_presence.hpp"

namespace launcher::platform {

std::uint64_t own_process_id() {
  return static_cast<std::uint64_t>(::getpid());
}

bool process_is_running(std::uint64_t id) {
  // No process has a number past what a process number can hold, nor 0 (which
  // would name the caller's group).
  if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()))
    return false;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

}  // namespace launcher::platform
