#include "core/file_io.hpp"

#include "base/text.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_stream.hpp"
#include "platform/os_error.hpp"

namespace launcher {

Result<std::optional<std::string>> read_text_file_if_exists(const std::filesystem::path& path) {
  std::optional<std::string> bytes = TRY(platform::read_file_bytes(path));
  if (bytes && !is_valid_utf8(*bytes)) {
    return LauncherError::io("stream did not contain valid UTF-8");
  }
  return bytes;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  std::optional<std::string> text = TRY(read_text_file_if_exists(path));
  if (!text)
    return platform::io_error_from_errno(platform::kNoSuchFileError);
  return std::move(*text);
}

Result<std::string> read_text_file_within(const std::filesystem::path& path,
                                          std::size_t max_bytes) {
  platform::FileStream file = TRY(platform::FileStream::open_read(path));
  std::string text;
  char buffer[16384];
  while (true) {
    const std::size_t count = TRY(file.read(buffer, sizeof buffer));
    if (count == 0)
      break;
    if (count > max_bytes - text.size())
      return LauncherError::io("file larger than " + std::to_string(max_bytes) + " bytes");
    text.append(buffer, count);
  }
  if (!is_valid_utf8(text))
    return LauncherError::io("stream did not contain valid UTF-8");
  return text;
}

}  // namespace launcher
