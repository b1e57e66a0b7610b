#include "platform/os_error.hpp"
#include "platform/win32_text.hpp"

namespace launcher::native {

std::string os_error_message(int code) {
  return win32::error_message(static_cast<DWORD>(code));
}

}  // namespace launcher::native
