#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/folder_tree.hpp"
#include "platform/os_error.hpp"

namespace launcher::platform {
namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISDIR(mode))
    return EntryKind::Folder;
  if (S_ISREG(mode))
    return EntryKind::File;
  if (S_ISLNK(mode))
    return EntryKind::Link;
  return EntryKind::Other;
}

// What lstat or stat (read_status) says of path.
Result<EntryKind> kind_at(const std::filesystem::path& path,
                          int (*read_status)(const char*, struct stat*)) {
  struct stat status {};
  if (read_status(path.c_str(), &status) != 0) {
    if (errno == ENOENT)
      return EntryKind::Missing;
    return io_error_from_errno(errno);
  }
  return kind_of(status.st_mode);
}

}  // namespace

Result<EntryKind> entry_kind(const std::filesystem::path& path) {
  return kind_at(path, ::lstat);
}

Result<EntryKind> followed_kind(const std::filesystem::path& path) {
  return kind_at(path, ::stat);
}

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr)
    return std::nullopt;
  std::filesystem::path real(resolved);
  std::free(resolved);
  return real;
}

Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
  DIR* stream = ::opendir(folder.c_str());
  if (stream == nullptr)
    return io_error_from_errno(errno);
  std::vector<FolderEntry> entries;
  int failure = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      failure = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
      continue;
    EntryKind kind = EntryKind::Other;
    switch (entry->d_type) {
      case DT_DIR:
        kind = EntryKind::Folder;
        break;
      case DT_REG:
        kind = EntryKind::File;
        break;
      case DT_LNK:
        kind = EntryKind::Link;
        break;
      case DT_UNKNOWN: {
        // Some file systems do not say; ask for the one name.
        struct stat status {};
        if (::fstatat(::dirfd(stream), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
          failure = errno;
          break;
        }
        kind = kind_of(status.st_mode);
        break;
      }
      default:
        break;
    }
    if (failure != 0)
      break;
    entries.push_back({entry->d_name, kind});
  }
  ::closedir(stream);
  if (failure != 0)
    return io_error_from_errno(failure);
  return entries;
}

Result<void> remove_entry(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return io_error_from_errno(errno);
  return {};
}

Result<void> remove_empty_folder(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) != 0)
    return io_error_from_errno(errno);
  return {};
}

Result<void> link_file(const std::filesystem::path& existing, const std::filesystem::path& name) {
  if (::link(existing.c_str(), name.c_str()) != 0)
    return io_error_from_errno(errno);
  return {};
}

bool path_fits(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.size() >= PATH_MAX)
    return false;
  for (const std::filesystem::path& part : path) {
    if (part.native().size() > NAME_MAX)
      return false;
  }
  return true;
}

}  // namespace launcher::platform
