#include "platform/process_presence.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {

std::uint64_t own_process_id() {
  return ::GetCurrentProcessId();
}

}  // namespace launcher::platform
