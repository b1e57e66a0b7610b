#include "platform/os_error.hpp"

#include <cstring>

namespace launcher {

std::string os_error_text(int code) {
  // strerror_r (GNU form) gives the same wording the system shows elsewhere.
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

LauncherError io_error_from_errno(int code) {
  return LauncherError::io(os_error_text(code));
}

LauncherError io_error_from(const std::error_code& code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    return io_error_from_errno(code.value());
  }
  return LauncherError::io(code.message());
}

}  // namespace launcher
