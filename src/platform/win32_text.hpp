#pragma once
// UTF-8 inside the launcher, UTF-16 at the Windows API: the conversions and
// the system's error texts. Windows builds only.
#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace launcher::platform {

// Text to UTF-16; each maximal invalid UTF-8 sequence becomes U+FFFD
// (lossy_utf8 in base/text.hpp).
std::wstring widen(std::string_view utf8);
// UTF-16 to text; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// The system's message for a Win32 error code, without its line break. The
// places where a message names what it is about ("%1 is not a valid Win32
// application.") hold subject, the name of the file concerned; without one,
// they go with the blank that joins them to the rest.
std::string error_message(DWORD code, std::wstring_view subject = {});

// "<system message> (os error N)" as an Io error.
LauncherError io_error(DWORD code);
inline LauncherError last_io_error() {
  return io_error(::GetLastError());
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  ~Handle() { reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset() {
    if (valid())
      ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace launcher::platform
