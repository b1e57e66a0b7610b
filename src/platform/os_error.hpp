#pragma once
// Operating-system errors as the launcher's file errors: the system's own
// wording followed by " (os error N)".
#include <string>
#include <system_error>

#include "base/error.hpp"

namespace launcher {

namespace native {

// The operating system's own wording for its error codes: errno values on
// POSIX systems, Win32 error codes on Windows. One implementation per platform.
std::string os_error_message(int code);

}  // namespace native

// The system's text for an OS error code followed by " (os error N)".
std::string os_error_text(int code);

LauncherError io_error_from_errno(int code);
// A system category code reads like io_error_from_errno; a generic (errno)
// one gives its message and number; any other category its own message.
LauncherError io_error_from(const std::error_code& code);

}  // namespace launcher
