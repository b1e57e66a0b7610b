#include "platform/os_error.hpp"

namespace launcher::platform {

std::string os_error_text(int code) {
  return os_error_message(code) + " (os error " + std::to_string(code) + ")";
}

LauncherError io_error_from_errno(int code) {
  return LauncherError::io(os_error_text(code));
}

LauncherError io_error_from(const std::error_code& code) {
  if (code.category() == std::system_category())
    return io_error_from_errno(code.value());
  if (code.category() == std::generic_category()) {
    if (const std::optional<int> os_code = os_error_code_from_errno(code.value()))
      return io_error_from_errno(*os_code);
    return LauncherError::io(code.message() + " (os error " + std::to_string(code.value()) + ")");
  }
  return LauncherError::io(code.message());
}

}  // namespace launcher::platform
