#pragma once
// Operating-system errors as the launcher's file errors: the system's own
// wording followed by " (os error N)".
#include <optional>
#include <string>
#include <system_error>

#include "base/error.hpp"

namespace launcher::platform {

// The operating system's own wording for its error codes: errno values on
// POSIX systems, Win32 error codes on Windows. One implementation per platform.
std::string os_error_message(int code);

// The system's own code for a fault given as an errno value (the generic
// category of std::error_code, which the C++ library and the launcher use to
// name a fault portably); nothing when the system has no code for it.
std::optional<int> os_error_code_from_errno(int errno_value);

// The system's text for an OS error code followed by " (os error N)".
std::string os_error_text(int code);

LauncherError io_error_from_errno(int code);
// A system category code reads like io_error_from_errno, and so does a
// generic (errno) one as the system's own code for that fault, so that a fault
// reads the same whichever library noticed it; any other code, or an errno
// value the system has no code for, gives its own message (and number).
LauncherError io_error_from(const std::error_code& code);

}  // namespace launcher::platform
