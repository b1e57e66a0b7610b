#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_ops.hpp"
#include "platform/os_error.hpp"
#include "platform/temporary_name.hpp"

namespace launcher::platform {
namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a delayed write error is reported.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR)
        continue;
      return io_error_from_errno(errno);
    }
    if (count == 0)
      return LauncherError::io("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

// Where a write to path lands: path itself, or the file its chain of
// symbolic links names (which may not exist yet). The link is the player's
// choice of where the file lives, so it must stay a link.
Result<std::filesystem::path> link_target(std::filesystem::path path) {
  // As many hops as the system itself follows before it gives up.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
      return path;
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 256), '\0');
    for (;;) {
      const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
      if (length < 0)
        return io_error_from_errno(errno);
      if (static_cast<std::size_t>(length) < target.size()) {
        target.resize(static_cast<std::size_t>(length));
        break;
      }
      target.resize(target.size() * 2);
    }
    const std::filesystem::path next(target);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return io_error_from_errno(ELOOP);
}

}  // namespace

namespace {

// Writes content to a new temporary file beside path and flushes it; the
// caller gives it its final name while it holds the claim. The temporary file
// gets mode when there is one.
Result<TemporaryClaim> write_temporary(const std::filesystem::path& path,
                                       const FileContent& content, std::optional<mode_t> mode,
                                       const std::filesystem::path& claims) {
  // O_EXCL with a name of our own, so that two writers never share a
  // temporary file; 0666 lets the umask decide the final permissions.
  std::optional<TemporaryClaim> claim;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    claim.emplace(TemporaryClaim::take(claims, path));
    raw = ::open(claim->temporary().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST)
      return io_error_from_errno(errno);
  }
  if (raw < 0)
    return io_error_from_errno(EEXIST);
  const std::filesystem::path& temporary = claim->temporary();
  Descriptor fd(raw);
  const auto discard = [&](LauncherError error) -> Result<TemporaryClaim> {
    ::unlink(temporary.c_str());
    return error;
  };
  const ContentPiece write = [&](std::string_view piece) { return write_all(fd.get(), piece); };
  if (auto written = content(write); written.is_error())
    return discard(written.release_error());
  if (mode && ::fchmod(fd.get(), *mode) != 0)
    return discard(io_error_from_errno(errno));
  if (::fsync(fd.get()) != 0)
    return discard(io_error_from_errno(errno));
  if (fd.close() != 0)
    return discard(io_error_from_errno(errno));
  return std::move(*claim);
}

}  // namespace

Result<void> replace_file_streamed(const std::filesystem::path& given, const FileContent& content,
                                   const std::filesystem::path& claims) {
  const std::filesystem::path path = TRY(link_target(given));
  // The replacement keeps the permissions the old file had (a settings file
  // the player made private stays private); a new file gets the umask's.
  std::optional<mode_t> kept_mode;
  if (struct stat old{}; ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    kept_mode = old.st_mode & 0777;
  const TemporaryClaim claim = TRY(write_temporary(path, content, kept_mode, claims));
  const std::filesystem::path& temporary = claim.temporary();
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return io_error_from_errno(error);
  }
  return {};
}

Result<bool> create_file(const std::filesystem::path& given, std::string_view bytes,
                         const std::filesystem::path& claims) {
  const std::filesystem::path path = TRY(link_target(given));
  const TemporaryClaim claim =
      TRY(write_temporary(path, whole_content(bytes), std::nullopt, claims));
  const std::filesystem::path& temporary = claim.temporary();
  // A second name for the finished file, which fails when the name is taken:
  // the file appears whole or not at all, and never over another.
  int error = ::link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
  // A file system without hard links: the rename of old, which a file made
  // meanwhile loses to.
  if (error == EPERM || error == EOPNOTSUPP || error == EMLINK)
    error = ::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
  ::unlink(temporary.c_str());
  if (error == 0)
    return true;
  if (error == EEXIST)
    return false;
  return io_error_from_errno(error);
}

Result<void> copy_file_replacing(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  // A file the player made read-only is still replaced, as on Windows: it
  // gets the owner's write permission for the copy, which then gives it the
  // source's permissions.
  struct stat old {};
  if (error == std::errc::permission_denied && ::lstat(to.c_str(), &old) == 0 &&
      S_ISREG(old.st_mode) && (old.st_mode & S_IWUSR) == 0 &&
      ::chmod(to.c_str(), (old.st_mode & 07777) | S_IWUSR) == 0) {
    error.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
      ::chmod(to.c_str(), old.st_mode & 07777);
  }
  if (error)
    return io_error_from(error);
  return {};
}

Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return io_error_from_errno(errno);
  return {};
}

Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0)
    return io_error_from_errno(errno);
  TRY(write_all(fd.get(), bytes));
  if (fd.close() != 0)
    return io_error_from_errno(errno);
  return {};
}

bool is_read_only_file(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

Result<void> allow_running(const std::filesystem::path& path, unsigned mode) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return io_error_from_errno(errno);
  // Each read bit shifted onto the execute bit of its class.
  const mode_t readable = status.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  const mode_t running = (readable >> 2) & mode & (S_IXUSR | S_IXGRP | S_IXOTH);
  if (::chmod(path.c_str(), (status.st_mode & 07777) | running) != 0)
    return io_error_from_errno(errno);
  return {};
}

const int kNoSuchFileError = ENOENT;

Result<void, int> make_dir(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0777) != 0)
    return errno;
  return {};
}

}  // namespace launcher::platform
