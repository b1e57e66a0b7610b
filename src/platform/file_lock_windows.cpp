#include "platform/file_lock.hpp"
#include "platform/long_path.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {
namespace {

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The first byte stands for the whole file; a lock may lie past the end, so
// the file stays empty.
constexpr DWORD kLockedBytes = 1;

}  // namespace

Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path) {
  // Shared for every use: only the lock decides who holds it, so a reader of
  // the folder never makes a launcher believe another one is at work. Read
  // access is enough to lock, so a read-only lock file still serves. A link
  // is opened as itself, never followed to make a file elsewhere, and then
  // refused. The handle is not inheritable, so a started program cannot keep
  // the lock.
  HANDLE handle =
      ::CreateFileW(extended_path(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return last_io_error();
  FileLock lock(reinterpret_cast<std::intptr_t>(handle));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info))
    return last_io_error();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return io_error(ERROR_CANT_ACCESS_FILE);
  OVERLAPPED at{};
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kLockedBytes, 0,
                   &at)) {
    return std::optional<FileLock>(std::move(lock));
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION)
    return std::optional<FileLock>();
  return io_error(error);
}

void FileLock::release() {
  if (handle_ == kNoHandle)
    return;
  // Unlocked before the close: the system may let go of a lock left to the
  // close only some time after it.
  OVERLAPPED at{};
  ::UnlockFileEx(as_handle(handle_), 0, kLockedBytes, 0, &at);
  ::CloseHandle(as_handle(handle_));
  handle_ = kNoHandle;
}

}  // namespace launcher::platform
