#pragma once
// An open file read or written in pieces, for the work that streams whole
// packages through a fixed buffer (digests, unpacking). Errors are the
// system's "… (os error N)" texts. One implementation per platform
// (file_stream_posix.cpp, file_stream_windows.cpp).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.hpp"

namespace launcher::platform {

// The error text for something in a file's place that is not one.
inline constexpr const char* kNotARegularFile = "not a regular file";

class FileStream {
 public:
  // Opens an existing file for reading; others may keep using it meanwhile.
  // Only a file that holds its bytes on the disk is opened (through any links
  // to it): a pipe, a device or a socket would keep a reader waiting, or
  // reading, for ever, and is refused with kNotARegularFile.
  static Result<FileStream> open_read(const std::filesystem::path& path);
  // open_read, where a file that is not there gives nothing instead of an error.
  static Result<std::optional<FileStream>> open_read_if_exists(const std::filesystem::path& path);
  // Creates the file, or empties it when it exists. A symbolic link in the last
  // part of the path is refused, never followed, so that a write meant for a
  // folder cannot land where a link points.
  static Result<FileStream> create_write(const std::filesystem::path& path);

  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream();

  // Reads up to size bytes; 0 at the end of the file.
  Result<std::size_t> read(char* buffer, std::size_t size);
  // Reads up to size bytes at offset, leaving the position of read() alone;
  // 0 at or past the end of the file.
  Result<std::size_t> read_at(std::uint64_t offset, char* buffer, std::size_t size);
  // The file's size now.
  Result<std::uint64_t> size() const;
  Result<void> write_all(const char* data, std::size_t size);
  // Closes now and reports what the system says (a delayed write error shows here).
  Result<void> close();

 private:
  // A descriptor or a Windows handle; -1 is neither.
  static constexpr std::intptr_t kNoHandle = -1;
  explicit FileStream(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kNoHandle;
};

}  // namespace launcher::platform
