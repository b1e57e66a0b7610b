#include "client/ini_files.hpp"

#include <string>
#include <vector>

#include "base/text.hpp"
#include "client/settings_file_write.hpp"
#include "core/file_io.hpp"
#include "platform/folder_tree.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Lines end at LF, a CR right before the LF going with it; a final LF starts no further line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool has_feed = end != std::string_view::npos;
    if (!has_feed)
      end = text.size();
    std::size_t content_end = end;
    if (has_feed && content_end > start && text[content_end - 1] == '\r')
      --content_end;
    lines.emplace_back(text.substr(start, content_end - start));
    start = has_feed ? end + 1 : end;
  }
  return lines;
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

}  // namespace

std::optional<std::uint32_t> read_ini_fps_cap(const fs::path& path) {
  const Result<std::string> text = read_text_file(path);
  if (!text)
    return std::nullopt;
  for (const std::string& line : split_lines(*text)) {
    const std::string_view trimmed = trim_unicode_whitespace(line);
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
  std::vector<std::string> lines = text ? split_lines(*text) : std::vector<std::string>{};

  const std::string header = "[" + std::string(section) + "]";
  std::string key_line = std::string(key) + "=" + std::string(value);

  std::size_t header_index = 0;
  while (header_index < lines.size() &&
         !equals_ascii_case_insensitive(trim_unicode_whitespace(lines[header_index]), header)) {
    ++header_index;
  }

  bool replaced = false;
  if (header_index == lines.size()) {
    if (!lines.empty() && !trim_unicode_whitespace(lines.back()).empty())
      lines.emplace_back();
    lines.push_back(header);
    lines.push_back(std::move(key_line));
  } else {
    std::size_t index = header_index + 1;
    for (; index < lines.size(); ++index) {
      const std::string_view trimmed = trim_unicode_whitespace(lines[index]);
      if (is_section_header(trimmed))
        break;
      const auto line_key = key_of(trimmed);
      if (line_key && equals_ascii_case_insensitive(*line_key, key)) {
        lines[index] = std::move(key_line);
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index), std::move(key_line));
    }
  }

  if (!replaced && path.has_parent_path())
    TRY(platform::make_folders(path.parent_path()));

  std::string output;
  for (const std::string& line : lines) {
    output += line;
    output += '\n';
  }
  return replace_settings_file(path, output, claims);
}

}  // namespace launcher
