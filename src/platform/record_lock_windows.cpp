#include <utility>

#include "platform/first_byte_lock.hpp"
#include "platform/long_path.hpp"
#include "platform/record_lock.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {
namespace {

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Shared for every use, deleting included: only the lock decides who holds
// the file, and its holder removes it while still holding it. Never through a
// link. Not inherited, so that a started program cannot keep the lock.
// INVALID_HANDLE_VALUE on failure, with the system's last error.
HANDLE open_shared(const std::filesystem::path& path, DWORD disposition) {
  return ::CreateFileW(extended_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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
  const Result<bool> locked = lock_first_byte(reinterpret_cast<std::intptr_t>(handle));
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
  if (!TRY(lock_first_byte(reinterpret_cast<std::intptr_t>(handle))))
    return std::optional<RecordLock>();
  return std::optional<RecordLock>(std::move(lock));
}

RecordLock::~RecordLock() {
  if (handle_ == kNoHandle)
    return;
  unlock_first_byte(handle_);
  ::CloseHandle(as_handle(handle_));
}

}  // namespace launcher::platform
