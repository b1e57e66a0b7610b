#include <string>

#include "platform/file_ops.hpp"
#include "platform/long_path.hpp"
#include "platform/temporary_name.hpp"
#include "platform/win32_text.hpp"

namespace launcher::native {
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
      return win32::last_io_error();
    if (written == 0)
      return LauncherError::io("failed to write whole buffer");
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace

const int kNoSuchFileError = ERROR_FILE_NOT_FOUND;

bool is_missing_parent_error(int error) {
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND;
}

Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path) {
  win32::Handle file(::CreateFileW(extended_path(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return std::optional<std::string>();
    return win32::io_error(error);
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    DWORD count = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr))
      return win32::last_io_error();
    if (count == 0)
      break;
    content.append(buffer, count);
  }
  return std::optional<std::string>(std::move(content));
}

namespace {

// Writes content to a new temporary file beside path and flushes it; the
// caller gives it its final name.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& path,
                                              const FileContent& content) {
  // CREATE_NEW with a name of our own, so that two writers never share a
  // temporary file.
  std::filesystem::path temporary;
  win32::Handle file;
  for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
    temporary = temporary_sibling(path);
    file = win32::Handle(::CreateFileW(extended_path(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && ::GetLastError() != ERROR_FILE_EXISTS)
      return win32::last_io_error();
  }
  if (!file.valid())
    return win32::io_error(ERROR_FILE_EXISTS);
  const auto discard = [&](LauncherError error) -> Result<std::filesystem::path> {
    file.reset();
    ::DeleteFileW(extended_path(temporary).c_str());
    return error;
  };
  const ContentPiece write = [&](std::string_view piece) { return write_all(file.get(), piece); };
  if (auto written = content(write); written.is_error())
    return discard(written.release_error());
  if (!::FlushFileBuffers(file.get()))
    return discard(win32::last_io_error());
  file.reset();
  return temporary;
}

// Gives the temporary file path's name; on failure it is removed.
Result<void, DWORD> move_into_place(const std::filesystem::path& temporary,
                                    const std::filesystem::path& path, DWORD flags) {
  if (::MoveFileExW(extended_path(temporary).c_str(), extended_path(path).c_str(),
                    flags | MOVEFILE_WRITE_THROUGH))
    return {};
  const DWORD error = ::GetLastError();
  ::DeleteFileW(extended_path(temporary).c_str());
  return error;
}

// The whole of bytes as one piece.
FileContent whole(std::string_view bytes) {
  return [bytes](const ContentPiece& write) { return write(bytes); };
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  return replace_file_streamed(path, whole(bytes));
}

Result<void> replace_file_streamed(const std::filesystem::path& path, const FileContent& content) {
  const std::filesystem::path temporary = TRY(write_temporary(path, content));
  // One step: readers see the old file or the new one, never a part.
  if (auto moved = move_into_place(temporary, path, MOVEFILE_REPLACE_EXISTING); !moved)
    return win32::io_error(moved.error());
  return {};
}

Result<bool> create_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temporary = TRY(write_temporary(path, whole(bytes)));
  // Without replacing: a name that is taken fails the move and keeps its file.
  auto moved = move_into_place(temporary, path, 0);
  if (moved)
    return true;
  if (moved.error() == ERROR_ALREADY_EXISTS || moved.error() == ERROR_FILE_EXISTS)
    return false;
  return win32::io_error(moved.error());
}

// The C++ library's copy refuses an existing target here, whatever the
// options say; the system's own copy replaces it.
Result<void> copy_file_replacing(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  if (!::CopyFileW(extended_path(from).c_str(), extended_path(to).c_str(), FALSE))
    return win32::last_io_error();
  return {};
}

Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(extended_path(from).c_str(), extended_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return win32::last_io_error();
  return {};
}

Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  // FILE_APPEND_DATA alone: every write lands at the end as the system sees it.
  win32::Handle file(::CreateFileW(extended_path(path).c_str(), FILE_APPEND_DATA, kShareAll,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid())
    return win32::last_io_error();
  TRY(write_all(file.get(), bytes));
  if (!::CloseHandle(file.release()))
    return win32::last_io_error();
  return {};
}

Result<void, int> make_dir(const std::filesystem::path& path) {
  if (!::CreateDirectoryW(extended_path(path).c_str(), nullptr))
    return static_cast<int>(::GetLastError());
  return {};
}

}  // namespace launcher::native
