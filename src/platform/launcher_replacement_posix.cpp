#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/launcher_replacement.hpp"
#include "platform/os_error.hpp"

namespace launcher::platform {
namespace {

Result<void> sync_path(const std::filesystem::path& path, int flags) {
  const int handle = ::open(path.c_str(), flags | O_CLOEXEC);
  if (handle < 0)
    return io_error_from_errno(errno);
  const int synced = ::fsync(handle);
  const int error = errno;
  ::close(handle);
  if (synced != 0)
    return io_error_from_errno(error);
  return {};
}

}  // namespace

std::string_view update_platform_name() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "no update platform name for this architecture"
#endif
}

std::filesystem::path staging_path(const std::filesystem::path& executable, std::string_view) {
  std::filesystem::path staged = executable;
  staged += ".update";
  return staged;
}

Result<void> replace_launcher(const std::filesystem::path& package,
                              const std::filesystem::path& executable, std::string_view) {
  // The new launcher gets the old one's permissions, and can always be run
  // by its owner.
  mode_t mode = 0755;
  struct stat current {};
  if (::stat(executable.c_str(), &current) == 0)
    mode = (current.st_mode & 07777) | S_IRUSR | S_IXUSR;
  if (::chmod(package.c_str(), mode) != 0)
    return io_error_from_errno(errno);
  TRY(sync_path(package, O_RDONLY));
  // rename() swaps the name over in one step: the old launcher stays in
  // place until the new one is there, and the running process keeps its
  // own (now nameless) copy.
  if (::rename(package.c_str(), executable.c_str()) != 0)
    return io_error_from_errno(errno);
  std::filesystem::path folder = executable.parent_path();
  if (folder.empty())
    folder = ".";
  // The rename is done; a folder that cannot be synced only delays its
  // reaching the disk, so that is not a failure.
  (void)sync_path(folder, O_RDONLY | O_DIRECTORY);
  return {};
}

}  // namespace launcher::platform
