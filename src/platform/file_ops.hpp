#pragma once
// Whole-file operations as the operating system offers them. The launcher's
// own rules (text checks, folder trees, joins) live in core/file_io; this is
// the part that differs per platform (file_ops_posix.cpp, file_ops_windows.cpp).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace launcher::platform {

// The whole content of a file, or nothing when there is no such file. Any
// other failure (a folder, access denied) is the system's error.
Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path);

// Writes bytes to a new temporary file beside path, flushes it to the disk and
// renames it over path. The temporary name is claimed in the folder claims
// first (platform/temporary_name.hpp), so that a sweep can tell it for the
// launcher's once its writer is gone. The new file keeps the old one's
// permission bits. When path is a symbolic link, the file it points to is
// replaced and the link stays. On failure the temporary file is removed and
// path is left as it was.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                          const std::filesystem::path& claims);

// Takes one piece of a file's content; an error stops the writing.
using ContentPiece = std::function<Result<void>(std::string_view)>;
// Hands a file's content, in order, to the function it is given.
using FileContent = std::function<Result<void>(const ContentPiece& write)>;

// replace_file with the content written piece by piece as content produces
// it, so that it is never held whole. An error of content (or of a write)
// removes the temporary file and leaves path as it was.
Result<void> replace_file_streamed(const std::filesystem::path& path, const FileContent& content,
                                   const std::filesystem::path& claims);

// bytes as a content of one piece.
FileContent whole_content(std::string_view bytes);

// Writes bytes to a new file at path unless a file is already there: written
// and flushed under a temporary name, then given path's name only while that
// is free. False when the name was taken (its file is left as it is). A
// symbolic link is written through, and the temporary name claimed, as
// replace_file does.
Result<bool> create_file(const std::filesystem::path& path, std::string_view bytes,
                         const std::filesystem::path& claims);

// Copies a file's content over to, which is created or emptied first.
Result<void> copy_file_replacing(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

// Gives a file a new name in one step, replacing a file already there (a
// sharing violation when another program holds that one open).
Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Opens path for appending (created when missing, never truncated), writes
// bytes at its end and closes it again. The end is taken by the system at the
// write, so appends of several processes do not overwrite each other.
Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes);

// Whether path names (links followed) a file that nobody may write: no write
// permission for anyone on POSIX, the read-only attribute on Windows. A path
// that cannot be looked at is not such a file; the write that follows says
// what is wrong with it.
bool is_read_only_file(const std::filesystem::path& path);

// Lets whoever may read the file at path also run it, for the classes of
// users that mode (POSIX permission bits, as an archive records them) lets
// run it. Windows runs any file that is a program: nothing to do there.
Result<void> allow_running(const std::filesystem::path& path, unsigned mode);

// Makes one folder. Its parent must exist. A failure gives the system's error
// number, so that the caller can tell a missing parent or an existing entry.
Result<void, int> make_dir(const std::filesystem::path& path);

// The system's error number for a file that is not there.
extern const int kNoSuchFileError;

}  // namespace launcher::platform
