#include "platform/file_lock.hpp"
#include "platform/first_byte_lock.hpp"
#include "platform/long_path.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {
namespace {

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

HANDLE open_lock_file(const std::filesystem::path& path, DWORD disposition) {
  return ::CreateFileW(extended_path(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path) {
  // Shared for every use: only the lock decides who holds it, so a reader of
  // the folder never makes a launcher believe another one is at work. Read
  // access is enough to lock, so a read-only lock file still serves. The
  // handle is not inheritable, so a started program cannot keep the lock.
  //
  // A link is opened as itself and refused, never followed to make a file
  // elsewhere. Made only where nothing is (CREATE_NEW): a link the system
  // does not show as one, as Wine shows a host's link to a missing file,
  // is then still there to make nothing through.
  HANDLE handle = open_lock_file(path, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    handle = open_lock_file(path, CREATE_NEW);
    // Another launcher made it meanwhile; or something is there that can
    // neither be opened nor made.
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) {
      handle = open_lock_file(path, OPEN_EXISTING);
      if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND)
        return io_error(ERROR_CANT_ACCESS_FILE);
    }
  }
  if (handle == INVALID_HANDLE_VALUE)
    return last_io_error();
  FileLock lock(reinterpret_cast<std::intptr_t>(handle));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info))
    return last_io_error();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return io_error(ERROR_CANT_ACCESS_FILE);
  if (!TRY(lock_first_byte(lock.handle_)))
    return std::optional<FileLock>();
  return std::optional<FileLock>(std::move(lock));
}

void FileLock::release() {
  if (handle_ == kNoHandle)
    return;
  unlock_first_byte(handle_);
  ::CloseHandle(as_handle(handle_));
  handle_ = kNoHandle;
}

}  // namespace launcher::platform
