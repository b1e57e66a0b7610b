#include "core/file_io.hpp"

#include <system_error>

#include "base/text.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_stream.hpp"
#include "platform/os_error.hpp"

namespace launcher {
namespace {

bool is_folder(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

}  // namespace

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

Result<void> create_dir_all(const std::filesystem::path& path) {
  if (path.empty())
    return {};
  auto made = platform::make_dir(path);
  if (made.has_value())
    return {};
  if (!platform::is_missing_parent_error(made.error())) {
    // Anything in the way that is a folder (made meanwhile, or there before) will do.
    if (is_folder(path))
      return {};
    return platform::io_error_from_errno(made.error());
  }
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty() || parent == path)
    return LauncherError::io("failed to create whole tree");
  TRY(create_dir_all(parent));
  made = platform::make_dir(path);
  if (made.has_value() || is_folder(path))
    return {};
  return platform::io_error_from_errno(made.error());
}

}  // namespace launcher
