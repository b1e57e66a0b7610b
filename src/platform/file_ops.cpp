// What reading or writing a file whole means is the same everywhere; how it is
// done is per platform (file_ops_posix.cpp, file_ops_windows.cpp).
#include "platform/file_ops.hpp"

#include "platform/file_stream.hpp"

namespace launcher::platform {

Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path) {
  std::optional<FileStream> file = TRY(FileStream::open_read_if_exists(path));
  if (!file)
    return std::optional<std::string>();
  // Sized once from the file's length, so that a read costs the file's size
  // and no more; a file that grows meanwhile is still read to its end.
  const std::uint64_t size = TRY(file->size());
  std::string content(static_cast<std::size_t>(size), '\0');
  std::size_t length = 0;
  while (length < content.size()) {
    const std::size_t count = TRY(file->read(content.data() + length, content.size() - length));
    if (count == 0)
      break;
    length += count;
  }
  content.resize(length);
  char more[16384];
  for (;;) {
    const std::size_t count = TRY(file->read(more, sizeof more));
    if (count == 0)
      break;
    content.append(more, count);
  }
  return std::optional<std::string>(std::move(content));
}

FileContent whole_content(std::string_view bytes) {
  return [bytes](const ContentPiece& write) { return write(bytes); };
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                          const std::filesystem::path& claims) {
  return replace_file_streamed(path, whole_content(bytes), claims);
}

}  // namespace launcher::platform
