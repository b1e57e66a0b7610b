#pragma once
// The operating system's own wording for its error codes: errno values on
// POSIX systems, Win32 error codes on Windows.
#include <string>

namespace launcher::native {

std::string os_error_message(int code);

}  // namespace launcher::native
