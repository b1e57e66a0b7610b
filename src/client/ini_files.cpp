#include "client/ini_files.hpp"

#include <string>

#include "base/text.hpp"
#include "client/settings_file_write.hpp"
#include "core/file_io.hpp"
#include "platform/folder_tree.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// What editors on Windows often put at the start of a UTF-8 file. It is no
// part of the first line, and a rewritten file keeps it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One line of a text, and where the next one starts. The file's text is
// looked at in place, line by line: a file of many short lines costs no more
// than its own size.
struct Line {
  std::string_view text;
  std::size_t next;
};

// Lines end at LF, a CR right before the LF going with it; a final LF starts no further line.
Line line_at(std::string_view text, std::size_t start) {
  const std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos)
    return {text.substr(start), text.size()};
  std::size_t content_end = end;
  if (content_end > start && text[content_end - 1] == '\r')
    --content_end;
  return {text.substr(start, content_end - start), end + 1};
}

// The trimmed key of a "key = value" line, or nothing for a line without "=".
std::optional<std::string_view> key_of(std::string_view trimmed_line) {
  const std::size_t equals = trimmed_line.find('=');
  if (equals == std::string_view::npos)
    return std::nullopt;
  return trim_unicode_whitespace(trimmed_line.substr(0, equals));
}

bool is_section_header(std::string_view trimmed_line) {
  return !trimmed_line.empty() && trimmed_line.front() == '[' && trimmed_line.back() == ']';
}

// Only an exact 120 keeps the higher limit; anything the client would not read as a number is 60.
std::uint32_t fps_cap_from_value(std::string_view value) {
  if (!value.empty() && value.front() == '+')
    value.remove_prefix(1);
  if (value.empty())
    return 60;
  std::uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9')
      return 60;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    if (number > 0xFFFFFFFFull)
      return 60;
  }
  return number == 120 ? 120 : 60;
}

// Where set_ini_value puts its key line: over the line from `at` to `resume`,
// or before `at` when the two are equal; when the file has no such section,
// at its end under a new header, after an empty line where the last line is
// not one.
struct KeyLinePlace {
  std::size_t at = 0;
  std::size_t resume = 0;
  bool with_header = false;
  bool after_empty_line = false;
};

KeyLinePlace place_key_line(std::string_view text, std::string_view header, std::string_view key) {
  std::optional<std::size_t> section;  // where the lines after the header start
  std::string_view last_line;
  bool any_line = false;
  for (std::size_t at = 0; at < text.size();) {
    const Line line = line_at(text, at);
    at = line.next;
    if (equals_ascii_case_insensitive(trim_unicode_whitespace(line.text), header)) {
      section = at;
      break;
    }
    last_line = line.text;
    any_line = true;
  }
  if (!section) {
    const bool after_empty_line = any_line && !trim_unicode_whitespace(last_line).empty();
    return {text.size(), text.size(), true, after_empty_line};
  }
  for (std::size_t at = *section; at < text.size();) {
    const Line line = line_at(text, at);
    const std::string_view trimmed = trim_unicode_whitespace(line.text);
    if (is_section_header(trimmed))
      return {at, at};
    const auto line_key = key_of(trimmed);
    if (line_key && equals_ascii_case_insensitive(*line_key, key))
      return {at, line.next};
    at = line.next;
  }
  return {text.size(), text.size()};
}

// Gathers the many small pieces of a rewritten file into writes of a useful size.
class PieceBuffer {
 public:
  explicit PieceBuffer(const platform::ContentPiece& write) : write_(write) {
    buffer_.reserve(kSize);
  }

  Result<void> add(std::string_view piece) {
    if (buffer_.size() + piece.size() > kSize)
      TRY(flush());
    if (piece.size() >= kSize)
      return write_(piece);
    buffer_.append(piece);
    return {};
  }

  Result<void> flush() {
    if (!buffer_.empty())
      TRY(write_(buffer_));
    buffer_.clear();
    return {};
  }

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  const platform::ContentPiece& write_;
  std::string buffer_;
};

// The lines of text from `from` to `to` (both starts of lines), each ended by a lone LF.
Result<void> add_lines(PieceBuffer& out, std::string_view text, std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to;) {
    const Line line = line_at(text, at);
    TRY(out.add(line.text));
    TRY(out.add("\n"));
    at = line.next;
  }
  return {};
}

}  // namespace

std::optional<std::uint32_t> read_ini_fps_cap(const fs::path& path) {
  const Result<std::string> text = read_text_file(path);
  if (!text)
    return std::nullopt;
  std::string_view body = *text;
  if (body.starts_with(kByteOrderMark))
    body.remove_prefix(kByteOrderMark.size());
  for (std::size_t at = 0; at < body.size();) {
    const Line line = line_at(body, at);
    at = line.next;
    const std::string_view trimmed = trim_unicode_whitespace(line.text);
    if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';')
      continue;
    const auto key = key_of(trimmed);
    if (!key || !equals_ascii_case_insensitive(*key, "FPSCap"))
      continue;
    return fps_cap_from_value(trim_unicode_whitespace(trimmed.substr(trimmed.find('=') + 1)));
  }
  return std::nullopt;
}

Result<void> set_ini_value(const fs::path& path, std::string_view section, std::string_view key,
                           std::string_view value, const fs::path& claims) {
  const std::optional<std::string> text = TRY(read_text_file_if_exists(path));
  std::string_view body = text ? std::string_view(*text) : std::string_view();
  const bool marked = body.starts_with(kByteOrderMark);
  if (marked)
    body.remove_prefix(kByteOrderMark.size());

  const std::string header = "[" + std::string(section) + "]";
  const std::string key_line = std::string(key) + "=" + std::string(value);
  const KeyLinePlace place = place_key_line(body, header, key);

  if (place.resume == place.at && path.has_parent_path())
    TRY(platform::make_folders(path.parent_path()));

  return replace_settings_file(
      path,
      [&](const platform::ContentPiece& write) -> Result<void> {
        PieceBuffer out(write);
        if (marked)
          TRY(out.add(kByteOrderMark));
        TRY(add_lines(out, body, 0, place.at));
        if (place.after_empty_line)
          TRY(out.add("\n"));
        if (place.with_header) {
          TRY(out.add(header));
          TRY(out.add("\n"));
        }
        TRY(out.add(key_line));
        TRY(out.add("\n"));
        TRY(add_lines(out, body, place.resume, body.size()));
        return out.flush();
      },
      claims);
}

}  // namespace launcher
