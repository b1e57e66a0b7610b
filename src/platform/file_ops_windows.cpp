#include "platform/file_ops.hpp"
#include "platform/long_path.hpp"
#include "platform/temporary_name.hpp"
#include "platform/win32_text.hpp"

// After windows.h, which it needs.
#include <winioctl.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace launcher::platform {
namespace {

// Others may read, write or rename a file the launcher holds open, as they
// may on Linux; a sharing violation then comes only from a program that
// holds the file exclusively (the running client).
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Result<void> write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), piece, &written, nullptr))
      return last_io_error();
    if (written == 0)
      return LauncherError::io("failed to write whole buffer");
    bytes.remove_prefix(written);
  }
  return {};
}

// What a file written whole keeps of the one it replaces: the attributes the
// player can set, as a replacement on Linux keeps the permission bits.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Sets attributes, where no attribute at all has to be said as "normal".
bool set_attributes(const std::filesystem::path& path, DWORD attributes) {
  return ::SetFileAttributesW(extended_path(path).c_str(),
                              attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
}

// The system refuses a read-only file as the target of a copy or a rename,
// and a copy also refuses a hidden one, where Linux replaces either by the
// folder's permission.
constexpr DWORD kRefusedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// Lets an existing file at path be replaced: gives the attributes it had, for
// putting back when the replacing fails; nothing when none had to go.
Result<std::optional<DWORD>> allow_replacing(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(extended_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kRefusedAttributes) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::optional<DWORD>();
  }
  if (!set_attributes(path, attributes & ~kRefusedAttributes))
    return last_io_error();
  return std::optional<DWORD>(attributes);
}

// Puts back what allow_replacing changed, once the replacing failed.
void restore_attributes(const std::filesystem::path& path, const std::optional<DWORD>& attributes) {
  if (attributes)
    set_attributes(path, *attributes);
}

// The text a symbolic link names, and whether it is relative to the link's
// folder; nothing when path is no symbolic link. Folder junctions never name
// a file, and other reparse points (cloud placeholders) are files themselves.
Result<std::optional<std::pair<std::wstring, bool>>> read_symbolic_link(
    const std::filesystem::path& path) {
  using Link = std::optional<std::pair<std::wstring, bool>>;
  const DWORD attributes = ::GetFileAttributesW(extended_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return Link();
  Handle link(::CreateFileW(extended_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                            OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!link.valid())
    return last_io_error();
  std::vector<unsigned char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  if (!::DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                         static_cast<DWORD>(data.size()), &size, nullptr)) {
    return last_io_error();
  }
  // The symbolic link's record: tag, data length, reserved; then the offset
  // and length (in bytes) of the name to use and of the name to show, and
  // the flags; then the names.
  const auto field16 = [&data](std::size_t at) {
    return static_cast<std::size_t>(data[at] | (data[at + 1] << 8));
  };
  constexpr std::size_t kNames = 20;
  ULONG tag = 0;
  std::memcpy(&tag, data.data(), sizeof tag);
  if (size < kNames || tag != IO_REPARSE_TAG_SYMLINK)
    return Link();
  const std::size_t offset = field16(8);
  const std::size_t length = field16(10);
  ULONG flags = 0;
  std::memcpy(&flags, data.data() + 16, sizeof flags);
  if (kNames + offset + length > size || length % sizeof(wchar_t) != 0)
    return io_error(ERROR_INVALID_REPARSE_DATA);
  std::wstring target(length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), data.data() + kNames + offset, length);
  return Link(std::make_pair(std::move(target), (flags & SYMLINK_FLAG_RELATIVE) != 0));
}

// Where a write to path lands: path itself, or the file its chain of
// symbolic links names (which may not exist yet). The link is the player's
// choice of where the file lives, so it must stay a link.
Result<std::filesystem::path> link_target(std::filesystem::path path) {
  // As many hops as the system itself follows before it gives up.
  for (int hops = 0; hops < 63; ++hops) {
    auto link = TRY(read_symbolic_link(path));
    if (!link)
      return path;
    std::wstring& target = link->first;
    // The system's own name of an absolute target ("\??\C:\...") is the
    // same file as the extended-length "\\?\C:\...".
    if (target.starts_with(L"\\??\\"))
      target[1] = L'\\';
    path = link->second ? path.parent_path() / target : std::filesystem::path(target);
  }
  return io_error(ERROR_CANT_RESOLVE_FILENAME);
}

}  // namespace

bool is_read_only_file(const std::filesystem::path& path) {
  // Opened as any other call would, so that a link gives what it leads to.
  Handle file(::CreateFileW(extended_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &information))
    return false;
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

Result<void> allow_running(const std::filesystem::path&, unsigned) {
  return {};
}

const int kNoSuchFileError = ERROR_FILE_NOT_FOUND;

namespace {

// Writes content to a new temporary file beside path and flushes it; the
// caller gives it its final name while it holds the claim. The temporary file
// gets attributes (those of kKeptAttributes) once it is written.
Result<TemporaryClaim> write_temporary(const std::filesystem::path& path,
                                       const FileContent& content, DWORD attributes,
                                       const std::filesystem::path& claims) {
  // CREATE_NEW with a name of our own, so that two writers never share a
  // temporary file.
  std::optional<TemporaryClaim> claim;
  Handle file;
  for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
    claim.emplace(TemporaryClaim::take(claims, path));
    file = Handle(::CreateFileW(extended_path(claim->temporary()).c_str(), GENERIC_WRITE, 0,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && ::GetLastError() != ERROR_FILE_EXISTS)
      return last_io_error();
  }
  if (!file.valid())
    return io_error(ERROR_FILE_EXISTS);
  const std::filesystem::path& temporary = claim->temporary();
  const auto discard = [&](LauncherError error) -> Result<TemporaryClaim> {
    file.reset();
    ::DeleteFileW(extended_path(temporary).c_str());
    return error;
  };
  const ContentPiece write = [&](std::string_view piece) { return write_all(file.get(), piece); };
  if (auto written = content(write); written.is_error())
    return discard(written.release_error());
  if (!::FlushFileBuffers(file.get()))
    return discard(last_io_error());
  file.reset();
  // Set before the rename, so that the file appears with them in one step; a
  // read-only file may still be renamed.
  if (attributes != 0 && !set_attributes(temporary, attributes))
    return discard(last_io_error());
  return std::move(*claim);
}

// Gives the temporary file path's name; on failure it is removed.
Result<void, DWORD> move_into_place(const std::filesystem::path& temporary,
                                    const std::filesystem::path& path, DWORD flags) {
  if (::MoveFileExW(extended_path(temporary).c_str(), extended_path(path).c_str(),
                    flags | MOVEFILE_WRITE_THROUGH))
    return {};
  const DWORD error = ::GetLastError();
  // A read-only temporary file cannot be deleted as it is.
  set_attributes(temporary, FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(extended_path(temporary).c_str());
  return error;
}

}  // namespace

Result<void> replace_file_streamed(const std::filesystem::path& given, const FileContent& content,
                                   const std::filesystem::path& claims) {
  const std::filesystem::path path = TRY(link_target(given));
  // The replacement keeps the attributes of the file it replaces (a
  // version record the player made read-only stays read-only); a new file
  // gets the system's.
  const DWORD old = ::GetFileAttributesW(extended_path(path).c_str());
  const DWORD kept = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) == 0
                         ? old & kKeptAttributes
                         : 0;
  const TemporaryClaim claim = TRY(write_temporary(path, content, kept, claims));
  const std::filesystem::path& temporary = claim.temporary();
  const auto replaced = allow_replacing(path);
  if (replaced.is_error()) {
    set_attributes(temporary, FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(extended_path(temporary).c_str());
    return replaced.error();
  }
  // One step: readers see the old file or the new one, never a part.
  if (auto moved = move_into_place(temporary, path, MOVEFILE_REPLACE_EXISTING); !moved) {
    restore_attributes(path, replaced.value());
    return io_error(moved.error());
  }
  return {};
}

Result<bool> create_file(const std::filesystem::path& given, std::string_view bytes,
                         const std::filesystem::path& claims) {
  const std::filesystem::path path = TRY(link_target(given));
  const TemporaryClaim claim = TRY(write_temporary(path, whole_content(bytes), 0, claims));
  const std::filesystem::path& temporary = claim.temporary();
  // Without replacing: a name that is taken fails the move and keeps its file.
  auto moved = move_into_place(temporary, path, 0);
  if (moved)
    return true;
  if (moved.error() == ERROR_ALREADY_EXISTS || moved.error() == ERROR_FILE_EXISTS)
    return false;
  return io_error(moved.error());
}

// The C++ library's copy refuses an existing target here, whatever the
// options say; the system's own copy replaces it.
Result<void> copy_file_replacing(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  const std::optional<DWORD> replaced = TRY(allow_replacing(to));
  if (!::CopyFileW(extended_path(from).c_str(), extended_path(to).c_str(), FALSE)) {
    const DWORD error = ::GetLastError();
    restore_attributes(to, replaced);
    return io_error(error);
  }
  return {};
}

Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::optional<DWORD> replaced = TRY(allow_replacing(to));
  if (!::MoveFileExW(extended_path(from).c_str(), extended_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    restore_attributes(to, replaced);
    return io_error(error);
  }
  return {};
}

Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  // FILE_APPEND_DATA alone: every write lands at the end as the system sees it.
  Handle file(::CreateFileW(extended_path(path).c_str(), FILE_APPEND_DATA, kShareAll, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid())
    return last_io_error();
  TRY(write_all(file.get(), bytes));
  if (!::CloseHandle(file.release()))
    return last_io_error();
  return {};
}

Result<void, int> make_dir(const std::filesystem::path& path) {
  const std::filesystem::path at = extended_path(path);
  if (::CreateDirectoryW(at.c_str(), nullptr))
    return {};
  const DWORD error = ::GetLastError();
  // Wine shows a symbolic link of the host that leads nowhere to no call but
  // this one, which finds its name taken. It is a link to a folder that is not
  // there, which Windows and every other system answer as not found.
  if (error == ERROR_ALREADY_EXISTS &&
      ::GetFileAttributesW(at.c_str()) == INVALID_FILE_ATTRIBUTES &&
      ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    return static_cast<int>(ERROR_FILE_NOT_FOUND);
  }
  return static_cast<int>(error);
}

}  // namespace launcher::platform
