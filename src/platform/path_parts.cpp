#include "platform/path_parts.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "platform/name_case.hpp"
#include "platform/path_text.hpp"

namespace launcher::platform {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_drive(std::string_view text) {
  return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
}

void append_parts(std::string_view text, std::vector<std::string_view>& parts) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end]))
      ++end;
    if (end > start)
      parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string ascii_lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    c = ascii_lower(c);
  return lowered;
}

// Characters no Windows name may hold: the colon of drives and streams, the
// wildcards, the pipe and every control character.
bool holds_forbidden_character(std::string_view part) {
  return std::any_of(part.begin(), part.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view(":<>\"|?*").find(c) != std::string_view::npos;
  });
}

std::string_view trimmed_as_windows_does(std::string_view part) {
  while (!part.empty() && (part.back() == '.' || part.back() == ' '))
    part.remove_suffix(1);
  return part;
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The characters Windows and Wine put in the short names they make: ASCII
// letters, digits and the punctuation 8.3 names allow. Short names are looked
// up without case, and no other character upcases to an ASCII one in the
// file systems' case table, so a lowercase letter reaches them too.
bool is_short_name_character(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) ||
         std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

bool all_short_name_characters(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_short_name_character);
}

// Windows: up to six characters of the long name (or two and four hexadecimal
// digits of its checksum), "~" and a number, at most eight in all. Any digits
// are taken as the number (Windows counts from 1), and the first characters
// may hold tildes, which Windows copies from the long name.
bool is_windows_short_stem(std::string_view stem) {
  const std::size_t tilde = stem.rfind('~');
  if (stem.size() > 8 || tilde == std::string_view::npos || tilde == 0 || tilde + 1 == stem.size())
    return false;
  const std::string_view number = stem.substr(tilde + 1);
  return all_short_name_characters(stem.substr(0, tilde)) &&
         std::all_of(number.begin(), number.end(), is_ascii_digit);
}

// Wine: up to four characters of the long name (its own tildes made "_"),
// tildes up to the fifth place, and three characters of a hash, which Wine
// draws from A-Z and 0-5; any letter or digit is taken.
bool is_wine_short_stem(std::string_view stem) {
  if (stem.size() != 8 || stem[0] == '~' || stem[4] != '~')
    return false;
  const std::size_t padding = stem.find('~');
  return all_short_name_characters(stem.substr(0, padding)) &&
         stem.substr(padding, 5 - padding).find_first_not_of('~') == std::string_view::npos &&
         std::all_of(stem.begin() + 5, stem.end(),
                     [](char c) { return is_ascii_letter(c) || is_ascii_digit(c); });
}

// On FAT volumes, and on NTFS when set to, Windows also puts letters of the
// OEM code page in short names ("ÇÃ~1.TXT" for "ç ã.txt"). Those are
// let through: such a name reaches only a file of its folder whose own name
// begins with those letters, never one of the launcher's (all ASCII), and
// refusing them would refuse ordinary names in most languages.
bool is_short_name_form(std::string_view part) {
  const std::string_view name = trimmed_as_windows_does(part);
  const std::size_t dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    if (extension.size() > 3 || !all_short_name_characters(extension))
      return false;
  }
  return is_windows_short_stem(stem) || is_wine_short_stem(stem);
}

}  // namespace

WindowsPathText split_windows_path(std::string_view text) {
  WindowsPathText split;
  std::string_view rest = text;
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    const bool prefixed = text.size() >= 3 && (text[2] == '?' || text[2] == '.') &&
                          (text.size() == 3 || is_separator(text[3]));
    if (prefixed) {
      split.root = text[2] == '?' ? PathRoot::Extended : PathRoot::Device;
      rest.remove_prefix(std::min<std::size_t>(4, text.size()));
      if (is_drive(rest) && (rest.size() == 2 || is_separator(rest[2]))) {
        split.drive = rest.substr(0, 2);
        rest.remove_prefix(2);
      }
    } else {
      split.root = PathRoot::Network;
      std::vector<std::string_view> names;
      append_parts(rest, names);
      if (!names.empty())
        split.server = names[0];
      if (names.size() > 1)
        split.share = names[1];
      split.parts.assign(names.begin() + std::min<std::size_t>(2, names.size()), names.end());
      return split;
    }
  } else if (is_drive(text)) {
    split.drive = text.substr(0, 2);
    rest.remove_prefix(2);
    split.root = !rest.empty() && is_separator(rest.front()) ? PathRoot::DriveAbsolute
                                                             : PathRoot::DriveRelative;
  } else if (!text.empty() && is_separator(text.front())) {
    split.root = PathRoot::Rooted;
  }
  append_parts(rest, split.parts);
  return split;
}

bool is_device_name(std::string_view part) {
  // Windows reads the name before its first dot, trailing blanks trimmed.
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ')
    stem.remove_suffix(1);
  const std::string name = ascii_lowered(stem);
  static constexpr std::array<std::string_view, 6> kWholeNames = {"con", "prn",    "aux",
                                                                  "nul", "conin$", "conout$"};
  if (std::find(kWholeNames.begin(), kWholeNames.end(), name) != kWholeNames.end())
    return true;
  const std::string_view kind = std::string_view(name).substr(0, 3);
  if (kind != "com" && kind != "lpt")
    return false;
  const std::string_view number = std::string_view(name).substr(3);
  if (number.size() == 1)
    return number[0] >= '0' && number[0] <= '9';
  // ¹ ² ³ in UTF-8.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool is_plain_name(std::string_view part, ShortNames short_names) {
  if (part.empty() || holds_forbidden_character(part))
    return false;
  // "." and ".." are for the caller; other runs of dots and blanks are trimmed
  // by Windows into another name (".. " into "..").
  if (part.find_first_not_of(". ") == std::string_view::npos)
    return false;
  // A name of the form Windows or Wine gives as the short name of a long one
  // ("AUD7~JFZ.EXE" for "aud7client.exe") may reach an existing file or folder
  // under another name, past every rule that knows the file by its own.
  return !is_device_name(part) && (short_names == ShortNames::Allow || !is_short_name_form(part));
}

std::optional<std::vector<std::string_view>> parts_below_target(std::string_view name,
                                                                ParentParts parents) {
  if (name.find('\0') != std::string_view::npos)
    return std::nullopt;
  const WindowsPathText split = split_windows_path(name);
  if (split.root != PathRoot::Relative)
    return std::nullopt;
  std::vector<std::string_view> parts;
  for (std::string_view part : split.parts) {
    if (part == ".")
      continue;
    if (part == "..") {
      if (parents == ParentParts::Refuse || parts.empty())
        return std::nullopt;
      parts.pop_back();
      continue;
    }
    if (!is_plain_name(part, ShortNames::Refuse))
      return std::nullopt;
    parts.push_back(part);
  }
  return parts;
}

std::filesystem::path join_part(std::filesystem::path folder, std::string_view part) {
  // Appended as a name, never joined as a path: a part that looks like a drive
  // or a root to the C++ library must not replace what comes before it.
  const std::filesystem::path::string_type& text = folder.native();
  const bool drive_alone = folder.has_root_name() && folder.root_name() == folder;
  if (!text.empty() && !drive_alone && text.back() != std::filesystem::path::preferred_separator)
    folder += std::filesystem::path::preferred_separator;
  folder += path_from_utf8(part).native();
  return folder;
}

std::filesystem::path join_parts(std::filesystem::path folder,
                                 const std::vector<std::string_view>& parts, std::size_t count) {
  const std::size_t end = std::min(count, parts.size());
  for (std::size_t i = 0; i < end; ++i)
    folder = join_part(std::move(folder), parts[i]);
  return folder;
}

std::string path_key(const std::vector<std::string_view>& parts, std::size_t count) {
  std::string key;
  const std::size_t end = std::min(count, parts.size());
  for (std::size_t i = 0; i < end; ++i)
    append_part_key(key, parts[i]);
  return key;
}

void append_part_key(std::string& key, std::string_view part) {
  // The text as the system receives it: each invalid sequence one U+FFFD
  // (path_from_utf8), so names that differ only there are one name.
  for (part = trimmed_as_windows_does(part); !part.empty();) {
    const Utf8Sequence d = decode_utf8(part);
    // Beyond the first plane the units of a surrogate pair are not upcased.
    append_utf8(key, d.code_point < 0x10000 ? name_upcase(d.code_point) : d.code_point);
    part.remove_prefix(d.length);
  }
  key.push_back('/');
}

std::optional<std::string_view> windows_file_name(std::string_view text) {
  const WindowsPathText split = split_windows_path(text);
  std::optional<std::string_view> last;
  for (std::string_view part : split.parts) {
    if (part != ".")
      last = part;
  }
  if (last && *last == "..")
    return std::nullopt;
  return last;
}

}  // namespace launcher::platform
