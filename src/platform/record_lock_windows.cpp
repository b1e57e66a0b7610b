#include <utility>

#include "platform/long_path.hpp"
#include "platform/record_lock.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {
namespace {

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The first byte, as the Linux build locks it; a lock may lie past the end,
// so the file stays empty.
constexpr DWORD kLockedBytes = 1;

// Shared for every use, deleting included: only the lock decides who holds
// the file, and its holder removes it while still holding it. Never through a
// link. Not inherited, so that a started program cannot keep the lock.
// INVALID_HANDLE_VALUE on failure, with the system's last error.
HANDLE open_shared(const std::filesystem::path& path, DWORD disposition) {
  return ::CreateFileW(extended_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// False when another holder has the lock.
Result<bool> lock_first_byte(HANDLE handle) {
  OVERLAPPED at{};
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kLockedBytes, 0,
                   &at))
    return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION)
    return false;
  return io_error(error);
}

}  // namespace

Result<std::optional<RecordLock>> RecordLock::take_new(const std::filesystem::path& path) {
  const HANDLE handle = open_shared(path, CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
      return std::optional<RecordLock>();
    return io_error(error);
  }
  RecordLock lock(reinterpret_cast<std::intptr_t>(handle));
  const Result<bool> locked = lock_first_byte(handle);
  if (locked.has_value() && locked.value())
    return std::optional<RecordLock>(std::move(lock));
  // Taken at once by another (a sweep), or not lockable: not left for anyone
  // to take for the caller's.
  ::DeleteFileW(extended_path(path).c_str());
  if (locked.is_error())
    return locked.error();
  return std::optional<RecordLock>();
}

Result<std::optional<RecordLock>> RecordLock::try_take(const std::filesystem::path& path) {
  const HANDLE handle = open_shared(path, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE)
    return last_io_error();
  RecordLock lock(reinterpret_cast<std::intptr_t>(handle));
  if (!TRY(lock_first_byte(handle)))
    return std::optional<RecordLock>();
  return std::optional<RecordLock>(std::move(lock));
}

RecordLock::~RecordLock() {
  if (handle_ == kNoHandle)
    return;
  // Unlocked before the close: the system may let go of a lock left to the
  // close only some time after it.
  OVERLAPPED at{};
  ::UnlockFileEx(as_handle(handle_), 0, kLockedBytes, 0, &at);
  ::CloseHandle(as_handle(handle_));
}

}  // namespace launcher::platform
