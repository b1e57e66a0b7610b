#include "core/file_io.hpp"

#include "base/json/blanks.hpp"
#include "base/json/reader.hpp"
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

namespace {

// Streams the file through dropper, handing each byte (and whether it is
// kept) to take until take says to stop.
template <typename Take>
Result<void> each_byte(const std::filesystem::path& path, Take take) {
  platform::FileStream file = TRY(platform::FileStream::open_read(path));
  json::BlankDropper dropper;
  char buffer[16384];
  while (true) {
    const std::size_t count = TRY(file.read(buffer, sizeof buffer));
    if (count == 0)
      return {};
    for (std::size_t i = 0; i < count; ++i) {
      if (!take(buffer[i], dropper.keeps(buffer[i])))
        return {};
    }
  }
}

// The reader counted its error's place in the kept text; a person looks for
// it in the file. The reader puts an error just past the byte it stopped at,
// or at the text's end: just past the same byte, or at the file's end, is
// where the reader of the whole file puts it.
Result<JsonError> placed_in_file(const std::filesystem::path& path, const std::string& kept,
                                 JsonError error) {
  std::size_t offset = 0;
  for (std::size_t line = 1; line < error.line; ++line)
    offset = kept.find('\n', offset) + 1;
  offset += error.column;
  if (offset == 0 && !kept.empty())
    return error;
  std::size_t seen = 0;
  std::size_t position = 0;
  std::size_t line = 1;
  std::size_t line_start = 0;
  TRY(each_byte(path, [&](char c, bool kept_byte) {
    ++position;
    if (c == '\n') {
      ++line;
      line_start = position;
    }
    return !(offset < kept.size() && kept_byte && ++seen == offset);
  }));
  error.line = line;
  error.column = position - line_start;
  return error;
}

}  // namespace

Result<JsonValue> read_json_file_within(const std::filesystem::path& path, std::size_t max_bytes) {
  std::string kept;
  bool too_large = false;
  TRY(each_byte(path, [&](char c, bool kept_byte) {
    if (!kept_byte)
      return true;
    if (kept.size() == max_bytes) {
      too_large = true;
      return false;
    }
    kept.push_back(c);
    return true;
  }));
  if (too_large) {
    return LauncherError::io("file holds more than " + std::to_string(max_bytes) +
                             " bytes of JSON text");
  }
  if (!is_valid_utf8(kept))
    return LauncherError::io("stream did not contain valid UTF-8");
  auto value = parse_json(kept);
  if (value)
    return value.release_value();
  JsonError error = value.error();
  if (error.has_position)
    error = TRY(placed_in_file(path, kept, std::move(error)));
  return to_launcher_error(error);
}

}  // namespace launcher
