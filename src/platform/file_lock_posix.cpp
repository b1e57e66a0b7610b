#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.hpp"
#include "platform/os_error.hpp"

namespace launcher::platform {

// flock rather than fcntl's record locks: those belong to the process, so a
// second open of the file in the same process would share them, and any
// close of the file there would drop them.
Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path) {
  // flock needs no write permission: a lock file or folder the player made
  // read-only still serves. Never through a link, which could make the file
  // anywhere. Never inherited: a program the launcher starts must not keep the
  // lock. Without waiting: a read-only open of a FIFO would wait for a writer.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0)
    return io_error_from_errno(errno);
  FileLock lock(fd);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
      return std::optional<FileLock>(std::move(lock));
    if (errno == EWOULDBLOCK)
      return std::optional<FileLock>();
    if (errno != EINTR)
      return io_error_from_errno(errno);
  }
}

void FileLock::release() {
  // Closing the only descriptor of the open file lets go of the lock.
  if (handle_ != kNoHandle)
    ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

}  // namespace launcher::platform
