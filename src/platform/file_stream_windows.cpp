#include "platform/file_stream.hpp"
#include "platform/long_path.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {
namespace {

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// CREATE_ALWAYS refuses a read-only file, and a hidden or system one unless
// asked for the same attributes; the file is emptied here as on Linux, so
// those go first. Only for a file that is no link: the create below refuses
// those.
Result<void> allow_overwriting(const std::filesystem::path& path, DWORD attributes) {
  constexpr DWORD kRefused =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kRefused) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  const DWORD kept = attributes & ~kRefused;
  if (!::SetFileAttributesW(extended_path(path).c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL))
    return last_io_error();
  return {};
}

}  // namespace

namespace {

// An existing file opened for reading; missing tells whether a failure means
// that it is not there.
Result<HANDLE> open_existing(const std::filesystem::path& path, bool& missing) {
  Handle handle(::CreateFileW(extended_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    const DWORD error = ::GetLastError();
    missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return io_error(error);
  }
  // A pipe, a console or a device ("NUL", "COM1") opens like a file.
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK)
    return LauncherError::io(kNotARegularFile);
  return handle.release();
}

}  // namespace

Result<FileStream> FileStream::open_read(const std::filesystem::path& path) {
  bool missing = false;
  HANDLE handle = TRY(open_existing(path, missing));
  return FileStream(reinterpret_cast<std::intptr_t>(handle));
}

Result<std::optional<FileStream>> FileStream::open_read_if_exists(
    const std::filesystem::path& path) {
  bool missing = false;
  Result<HANDLE> handle = open_existing(path, missing);
  if (handle.is_error()) {
    if (missing)
      return std::optional<FileStream>();
    return handle.release_error();
  }
  return std::optional<FileStream>(FileStream(reinterpret_cast<std::intptr_t>(*handle)));
}

Result<FileStream> FileStream::create_write(const std::filesystem::path& path) {
  // A link (a reparse point) in the last part is refused, never followed.
  const DWORD attributes = ::GetFileAttributesW(extended_path(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return io_error(ERROR_CANT_ACCESS_FILE);
  TRY(allow_overwriting(path, attributes));
  HANDLE handle =
      ::CreateFileW(extended_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return last_io_error();
  return FileStream(reinterpret_cast<std::intptr_t>(handle));
}

FileStream::FileStream(FileStream&& other) noexcept : handle_(other.handle_) {
  other.handle_ = kNoHandle;
}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle)
      ::CloseHandle(as_handle(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

FileStream::~FileStream() {
  if (handle_ != kNoHandle)
    ::CloseHandle(as_handle(handle_));
}

Result<std::size_t> FileStream::read(char* buffer, std::size_t size) {
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(as_handle(handle_), buffer, wanted, &count, nullptr))
    return last_io_error();
  return static_cast<std::size_t>(count);
}

Result<std::size_t> FileStream::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
  // A positioned read moves the file pointer on Windows; put it back after.
  LARGE_INTEGER position{};
  LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(as_handle(handle_), zero, &position, FILE_CURRENT))
    return last_io_error();
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  const bool read = ::ReadFile(as_handle(handle_), buffer, wanted, &count, &at) != 0;
  const DWORD error = read ? ERROR_SUCCESS : ::GetLastError();
  ::SetFilePointerEx(as_handle(handle_), position, nullptr, FILE_BEGIN);
  if (!read && error != ERROR_HANDLE_EOF)
    return io_error(error);
  return static_cast<std::size_t>(read ? count : 0);
}

Result<std::uint64_t> FileStream::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(as_handle(handle_), &size))
    return last_io_error();
  return static_cast<std::uint64_t>(size.QuadPart);
}

Result<void> FileStream::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::WriteFile(as_handle(handle_), data, piece, &written, nullptr))
      return last_io_error();
    // A write that stores nothing would loop forever; the system calls it a full disk.
    if (written == 0)
      return io_error(ERROR_DISK_FULL);
    data += written;
    size -= written;
  }
  return {};
}

Result<void> FileStream::close() {
  const std::intptr_t handle = handle_;
  handle_ = kNoHandle;
  if (handle != kNoHandle && !::CloseHandle(as_handle(handle)))
    return last_io_error();
  return {};
}

}  // namespace launcher::platform
