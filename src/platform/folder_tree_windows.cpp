#include <string>

#include "platform/folder_tree.hpp"
#include "platform/long_path.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {
namespace {

EntryKind kind_of(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return EntryKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return EntryKind::Folder;
  return EntryKind::File;
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The longest path the extended form takes, and the longest part of one.
constexpr std::size_t kLongestPath = 32767 - 4;
constexpr std::size_t kLongestPart = 255;

}  // namespace

Result<EntryKind> entry_kind(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(extended_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (is_missing(error))
      return EntryKind::Missing;
    return io_error(error);
  }
  return kind_of(attributes);
}

namespace {

// What a link leads to, opened as the system opens it for any other call: a
// symbolic link or a junction followed to its end.
Handle open_followed(const std::filesystem::path& path) {
  return Handle(::CreateFileW(extended_path(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

Result<EntryKind> followed_kind(const std::filesystem::path& path) {
  const EntryKind kind = TRY(entry_kind(path));
  if (kind != EntryKind::Link)
    return kind;
  const Handle target = open_followed(path);
  if (!target.valid()) {
    const DWORD error = ::GetLastError();
    if (is_missing(error))
      return EntryKind::Missing;
    return io_error(error);
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(target.get(), &information))
    return last_io_error();
  // The end of the chain may be a reparse point that is no link (a cloud
  // placeholder): a file or a folder all the same.
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder
                                                                        : EntryKind::File;
}

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  const Handle target = open_followed(path);
  if (!target.valid())
    return std::nullopt;
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(target.get(), name.data(), static_cast<DWORD>(name.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0)
      return std::nullopt;
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    name.resize(length);
  }
  return usual_path(std::filesystem::path(std::move(name)));
}

Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
  const std::filesystem::path pattern = extended_path(folder / L"*");
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // A folder that is not there reads as a missing file, as every other call
    // on a missing name does, not as a missing path to its pattern.
    const DWORD error = ::GetLastError();
    if (error == ERROR_PATH_NOT_FOUND &&
        ::GetFileAttributesW(extended_path(folder).c_str()) == INVALID_FILE_ATTRIBUTES) {
      return io_error(ERROR_FILE_NOT_FOUND);
    }
    return io_error(error);
  }
  std::vector<FolderEntry> entries;
  DWORD failure = ERROR_SUCCESS;
  do {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..")
      continue;
    entries.push_back({std::filesystem::path(std::wstring(name)), kind_of(found.dwFileAttributes)});
  } while (::FindNextFileW(search, &found));
  failure = ::GetLastError();
  ::FindClose(search);
  if (failure != ERROR_NO_MORE_FILES)
    return io_error(failure);
  return entries;
}

Result<void> remove_entry(const std::filesystem::path& path) {
  const std::filesystem::path at = extended_path(path);
  // A link to a folder is itself a folder entry, removed as one.
  const DWORD attributes = ::GetFileAttributesW(at.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return is_missing(error) ? Result<void>() : Result<void>(io_error(error));
  }
  const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(at.c_str())
                                                                    : ::DeleteFileW(at.c_str());
  if (!removed && !is_missing(::GetLastError()))
    return last_io_error();
  return {};
}

Result<void> remove_empty_folder(const std::filesystem::path& path) {
  if (!::RemoveDirectoryW(extended_path(path).c_str()))
    return last_io_error();
  return {};
}

Result<void> link_file(const std::filesystem::path& existing, const std::filesystem::path& name) {
  if (!::CreateHardLinkW(extended_path(name).c_str(), extended_path(existing).c_str(), nullptr))
    return last_io_error();
  return {};
}

bool path_fits(const std::filesystem::path& path) {
  if (extended_path(path).native().size() > kLongestPath)
    return false;
  for (const std::filesystem::path& part : path) {
    if (part.native().size() > kLongestPart)
      return false;
  }
  return true;
}

}  // namespace launcher::platform
