#include "platform/first_byte_lock.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {
namespace {

constexpr DWORD kLockedBytes = 1;

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

Result<bool> lock_first_byte(std::intptr_t handle) {
  OVERLAPPED at{};
  if (::LockFileEx(as_handle(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   kLockedBytes, 0, &at))
    return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION)
    return false;
  return io_error(error);
}

void unlock_first_byte(std::intptr_t handle) {
  OVERLAPPED at{};
  ::UnlockFileEx(as_handle(handle), 0, kLockedBytes, 0, &at);
}

}  // namespace launcher::platform
