#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/first_byte_lock.hpp"
#include "platform/os_error.hpp"
#include "platform/record_lock.hpp"

namespace launcher::platform {

Result<std::optional<RecordLock>> RecordLock::take_new(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST)
      return std::optional<RecordLock>();
    return io_error_from_errno(errno);
  }
  RecordLock lock(fd);
  const Result<bool> locked = lock_first_byte(fd);
  if (locked.has_value() && locked.value())
    return std::optional<RecordLock>(std::move(lock));
  // Taken at once by another (a sweep), or not lockable: not left for anyone
  // to take for the caller's.
  ::unlink(path.c_str());
  if (locked.is_error())
    return locked.error();
  return std::optional<RecordLock>();
}

Result<std::optional<RecordLock>> RecordLock::try_take(const std::filesystem::path& path) {
  // Without waiting: a FIFO planted under the name must not hold the caller.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return io_error_from_errno(errno);
  RecordLock lock(fd);
  if (!TRY(lock_first_byte(fd)))
    return std::optional<RecordLock>();
  return std::optional<RecordLock>(std::move(lock));
}

RecordLock::~RecordLock() {
  if (handle_ != kNoHandle)
    ::close(static_cast<int>(handle_));
}

}  // namespace launcher::platform
