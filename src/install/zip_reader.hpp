#pragma once
// The ZIP reader's side of the unpacking: the archive file served to the
// reader, one reader per view, and the reader's faults as the launcher's
// texts. Private to the unpacking in src/install.
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/file_stream.hpp"

namespace launcher {

// The reader's own short text for one of its error codes.
std::string zip_short_description(int zip_code);

// The one place where the reader's faults become the launcher's ZIP texts.
LauncherError zip_failure(const zip_error_t* error);
LauncherError zip_failure(int zip_code);

// The archive as one ZIP reader sees it. The reader asks for a few kilobytes
// at a time, seeking before most reads; serving those from one large block
// read at once keeps unpacking bound by decompression rather than by system
// calls. A read failure is kept here with the system's own error, since the
// reader passes on only that something failed. Several sources may share the
// one open file: reads name their offset and leave no position behind.
class ArchiveSource {
 public:
  ArchiveSource(platform::FileStream& file, std::uint64_t size);
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;
  ~ArchiveSource();

  const std::optional<LauncherError>& read_failure() const { return read_failure_; }

  // The ZIP reader is C: nothing may be thrown through it, so whatever throws
  // here fails the one request instead.
  static zip_int64_t callback(void* user, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) noexcept;

 private:
  zip_int64_t serve(void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t read(char* out, zip_uint64_t wanted);

  platform::FileStream& file_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
  std::vector<char> block_;
  std::uint64_t block_start_ = 0;
  std::size_t block_length_ = 0;
  zip_error_t error_;
  std::optional<LauncherError> read_failure_;
};

struct ArchiveClose {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryClose {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// One ZIP reader over the shared archive file, with a source of its own: a
// reader keeps a position and caches, so each worker has its own view.
class ArchiveView {
 public:
  static Result<std::unique_ptr<ArchiveView>> open(platform::FileStream& file, std::uint64_t size);

  zip_t* reader() const { return reader_.get(); }
  const ArchiveSource& source() const { return source_; }

 private:
  ArchiveView(platform::FileStream& file, std::uint64_t size) : source_(file, size) {}

  ArchiveSource source_;
  std::unique_ptr<zip_t, ArchiveClose> reader_;
};

// The content of an opened entry written to a new file at `output`, through
// `buffer`.
Result<void> copy_entry(zip_file_t* entry, const std::filesystem::path& output,
                        std::vector<char>& buffer, const ArchiveSource& source);

// The Unix mode that entry `index` records (file type and permissions), or 0
// when the archive was not made the Unix way.
std::uint32_t unix_mode(zip_t* archive, zip_uint64_t index);

// A regular file that the archive marks executable the Unix way (a program or
// a script of the client) stays executable once unpacked: the execute bits it
// asks for are added for whoever may read the written file. A mode without
// file-type bits is a regular file's: some packers (Python's zipfile among
// them) record only the permissions. Entries of any other type, links and
// special files among them, keep the file as written.
Result<void> keep_executable(std::uint32_t mode, const std::filesystem::path& output);

}  // namespace launcher
