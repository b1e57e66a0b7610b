#include <string.h>

#include "platform/os_error.hpp"

namespace launcher {

std::string os_error_text(int code) {
  char buffer[256];
  if (strerror_s(buffer, sizeof buffer, code) != 0)
    buffer[0] = '\0';
  return std::string(buffer) + " (os error " + std::to_string(code) + ")";
}

LauncherError io_error_from_errno(int code) {
  return LauncherError::io(os_error_text(code));
}

LauncherError io_error_from(const std::error_code& code) {
  if (code.category() == std::generic_category())
    return io_error_from_errno(code.value());
  // Here the system category holds Windows error codes, which the C
  // library's table does not know: the category words them itself.
  if (code.category() == std::system_category()) {
    return LauncherError::io(code.message() + " (os error " + std::to_string(code.value()) + ")");
  }
  return LauncherError::io(code.message());
}

}  // namespace launcher
