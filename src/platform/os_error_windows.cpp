#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {

std::string os_error_message(int code) {
  return error_message(static_cast<DWORD>(code));
}

std::optional<int> os_error_code_from_errno(int errno_value) {
  // What Windows itself answers for the same fault: a file opened where a
  // folder stands is refused access, a file where a folder of the path should
  // be leaves the path not found.
  switch (errno_value) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return std::nullopt;
  }
}

}  // namespace launcher::platform
