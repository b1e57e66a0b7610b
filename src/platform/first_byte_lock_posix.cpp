#include <fcntl.h>

#include <cerrno>

#include "platform/first_byte_lock.hpp"
#include "platform/os_error.hpp"

namespace launcher::platform {
namespace {

struct flock first_byte(short type) {
  struct flock first {};
  first.l_type = type;
  first.l_whence = SEEK_SET;
  first.l_start = 0;
  first.l_len = 1;
  return first;
}

}  // namespace

Result<bool> lock_first_byte(std::intptr_t handle) {
  const int fd = static_cast<int>(handle);
  const int access = ::fcntl(fd, F_GETFL);
  if (access < 0)
    return io_error_from_errno(errno);
  struct flock first = first_byte((access & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &first) == 0)
      return true;
    if (errno == EAGAIN || errno == EACCES)
      return false;
    if (errno != EINTR)
      return io_error_from_errno(errno);
  }
}

void unlock_first_byte(std::intptr_t handle) {
  // The close that follows lets go of it all the same; this only makes the
  // moment certain.
  struct flock first = first_byte(F_UNLCK);
  (void)::fcntl(static_cast<int>(handle), F_OFD_SETLK, &first);
}

}  // namespace launcher::platform
