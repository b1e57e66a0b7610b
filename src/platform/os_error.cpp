#include "platform/os_error.hpp"

namespace launcher {

std::string os_error_text(int code) {
  return native::os_error_message(code) + " (os error " + std::to_string(code) + ")";
}

LauncherError io_error_from_errno(int code) {
  return LauncherError::io(os_error_text(code));
}

LauncherError io_error_from(const std::error_code& code) {
  if (code.category() == std::system_category())
    return io_error_from_errno(code.value());
  // errno values; on POSIX systems the same codes and texts as the system's.
  if (code.category() == std::generic_category())
    return LauncherError::io(code.message() + " (os error " + std::to_string(code.value()) + ")");
  return LauncherError::io(code.message());
}

}  // namespace launcher
