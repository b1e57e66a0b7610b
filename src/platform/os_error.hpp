#pragma once
// Operating-system errors as the launcher's file errors: the system's own
// wording followed by " (os error N)". One implementation per platform.
#include <string>
#include <system_error>

#include "base/error.hpp"

namespace launcher {

// The system's text for an OS error code followed by " (os error N)".
std::string os_error_text(int code);

LauncherError io_error_from_errno(int code);
// A system or generic category code reads like io_error_from_errno; any other
// category gives its own message.
LauncherError io_error_from(const std::error_code& code);

}  // namespace launcher
