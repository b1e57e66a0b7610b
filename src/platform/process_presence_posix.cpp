#include <unistd.h>

#include "platform/process_presence.hpp"

namespace launcher::platform {

std::uint64_t own_process_id() {
  return static_cast<std::uint64_t>(::getpid());
}

}  // namespace launcher::platform
