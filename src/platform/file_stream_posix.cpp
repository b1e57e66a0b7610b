#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_stream.hpp"
#include "platform/os_error.hpp"

namespace launcher::platform {
namespace {

int fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

Result<std::optional<FileStream>> FileStream::open_read_if_exists(
    const std::filesystem::path& path) {
  // Asked before the open too, so that a device is not even opened (opening
  // some does something of its own); what the descriptor is decides, as the
  // entry may be replaced in between.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return LauncherError::io(kNotARegularFile);
  // Opening a pipe for reading waits for a writer unless it may not.
  const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) {
    if (errno == ENOENT)
      return std::optional<FileStream>();
    return io_error_from_errno(errno);
  }
  FileStream file(handle);
  if (::fstat(handle, &info) != 0)
    return io_error_from_errno(errno);
  // A folder reads as the system words it, as a read of it would.
  if (S_ISDIR(info.st_mode))
    return io_error_from_errno(EISDIR);
  if (!S_ISREG(info.st_mode))
    return LauncherError::io(kNotARegularFile);
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return io_error_from_errno(errno);
  return std::optional<FileStream>(std::move(file));
}

Result<FileStream> FileStream::open_read(const std::filesystem::path& path) {
  std::optional<FileStream> file = TRY(open_read_if_exists(path));
  if (!file)
    return io_error_from_errno(ENOENT);
  return std::move(*file);
}

namespace {

int open_for_writing(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// A file the player made read-only is still emptied and written, as on
// Windows: it gets the owner's write permission first. Through a descriptor
// opened for reading without following a link, as the write's own open.
bool allow_writing(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat info {};
  const bool allowed = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                       (info.st_mode & S_IWUSR) == 0 &&
                       ::fchmod(fd, (info.st_mode & 07777) | S_IWUSR) == 0;
  ::close(fd);
  return allowed;
}

}  // namespace

Result<FileStream> FileStream::create_write(const std::filesystem::path& path) {
  int handle = open_for_writing(path);
  int error = errno;
  if (handle < 0 && error == EACCES && allow_writing(path)) {
    handle = open_for_writing(path);
    error = errno;
  }
  if (handle < 0)
    return io_error_from_errno(error);
  return FileStream(handle);
}

FileStream::FileStream(FileStream&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0)
      ::close(fd(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

FileStream::~FileStream() {
  if (handle_ >= 0)
    ::close(fd(handle_));
}

Result<std::size_t> FileStream::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(fd(handle_), buffer, size);
    if (count >= 0)
      return static_cast<std::size_t>(count);
    if (errno != EINTR)
      return io_error_from_errno(errno);
  }
}

Result<std::size_t> FileStream::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = ::pread(fd(handle_), buffer, size, static_cast<off_t>(offset));
    if (count >= 0)
      return static_cast<std::size_t>(count);
    if (errno != EINTR)
      return io_error_from_errno(errno);
  }
}

Result<std::uint64_t> FileStream::size() const {
  struct stat info {};
  if (::fstat(fd(handle_), &info) != 0)
    return io_error_from_errno(errno);
  return static_cast<std::uint64_t>(info.st_size);
}

Result<void> FileStream::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(fd(handle_), data, size);
    if (count < 0) {
      if (errno == EINTR)
        continue;
      return io_error_from_errno(errno);
    }
    // A write that stores nothing would loop forever; the system calls it a full disk.
    if (count == 0)
      return io_error_from_errno(ENOSPC);
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return {};
}

Result<void> FileStream::close() {
  const std::intptr_t handle = handle_;
  handle_ = -1;
  if (handle >= 0 && ::close(fd(handle)) != 0 && errno != EINTR) {
    return io_error_from_errno(errno);
  }
  return {};
}

}  // namespace launcher::platform
