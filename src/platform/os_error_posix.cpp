#include <cstring>

#include "platform/os_error.hpp"

namespace launcher::platform {

std::string os_error_message(int code) {
  // strerror_r (GNU form) gives the same wording the system shows elsewhere.
  char buffer[256];
  return strerror_r(code, buffer, sizeof buffer);
}

std::optional<int> os_error_code_from_errno(int errno_value) {
  // errno values are this system's own codes.
  return errno_value;
}

}  // namespace launcher::platform
