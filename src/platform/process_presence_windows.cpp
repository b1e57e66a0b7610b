#include <limits>

#include "platform/process_presence.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {

std::uint64_t own_process_id() {
  return ::GetCurrentProcessId();
}

bool process_is_running(std::uint64_t id) {
  if (id == 0 || id > std::numeric_limits<DWORD>::max())
    return false;
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                               static_cast<DWORD>(id)));
  if (!process.valid())
    return ::GetLastError() != ERROR_INVALID_PARAMETER;
  // An ended process stays a handle while someone holds one; its number is not
  // given to another process meanwhile.
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace launcher::platform
