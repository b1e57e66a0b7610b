#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/app_restart.hpp"
#include "platform/os_error.hpp"

namespace launcher::platform {

Result<void> restart_current_executable() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error)
    return io_error_from(error);
  // After a self-update replaced the file, the link names the old, unlinked
  // one; the new executable lives at the same path.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted))
    path.resize(path.size() - kDeleted.size());
  char* const arguments[] = {path.data(), nullptr};
  ::execv(path.c_str(), arguments);
  return io_error_from_errno(errno);
}

}  // namespace launcher::platform
