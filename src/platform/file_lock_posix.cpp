#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.hpp"
#include "platform/first_byte_lock.hpp"
#include "platform/os_error.hpp"

namespace launcher::platform {
namespace {

// Opens the lock file, making it when it is missing: for writing where the
// player lets us, else for reading alone, since a lock file or folder made
// read-only must still serve. Never through a link, which could make the file
// anywhere. Never inherited: a program the launcher starts must not keep the
// lock. Without waiting: an open of a FIFO would wait for its other end.
int open_lock_file(const std::filesystem::path& path) {
  constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  const int fd = ::open(path.c_str(), O_RDWR | kFlags, 0666);
  if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM))
    return fd;
  return ::open(path.c_str(), O_RDONLY | kFlags, 0666);
}

// False when another holder has it.
Result<bool> take_whole_file(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
      return true;
    if (errno == EWOULDBLOCK)
      return false;
    if (errno != EINTR)
      return io_error_from_errno(errno);
  }
}

}  // namespace

// Two locks, each of the open file rather than of the process, so another
// open of the file in this process neither shares them nor drops them on
// close. flock keeps out every other launcher of this build, whatever the
// file's mode. Wine carries the Windows build's locks over to record locks,
// which never meet a flock: the record lock on the first byte is the one a
// Windows launcher on the same folder sees.
Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path) {
  const int fd = open_lock_file(path);
  if (fd < 0)
    return io_error_from_errno(errno);
  FileLock lock(fd);
  if (!TRY(take_whole_file(fd)) || !TRY(lock_first_byte(fd)))
    return std::optional<FileLock>();
  return std::optional<FileLock>(std::move(lock));
}

void FileLock::release() {
  // Closing the only descriptor of the open file lets go of both locks.
  if (handle_ != kNoHandle)
    ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

}  // namespace launcher::platform
