// Entry names come from archives the launcher downloads. Whatever a name
// holds, an accepted one must stay below the target folder once joined to it,
// and hold no part that Windows reads as a drive, a stream, a device or the
// short name of another file, nor a character Windows refuses in names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

#include "install/archive.hpp"

namespace {

void check(bool condition) {
  if (!condition)
    std::abort();
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A device of Windows, read from the name before its first dot with trailing
// blanks cut: the four three-letter names, CONIN$ and CONOUT$, COM and LPT with
// a digit or a superscript one, two or three.
bool names_a_device(std::string_view part) {
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ')
    stem.remove_suffix(1);
  std::string name;
  for (char c : stem)
    name.push_back(lower(c));
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (name == device)
      return true;
  }
  if (name.rfind("com", 0) != 0 && name.rfind("lpt", 0) != 0)
    return false;
  const std::string_view tail = std::string_view(name).substr(3);
  if (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9')
    return true;
  return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

// A short name Windows or Wine makes for a long name, matched without case
// once trailing dots and blanks are cut: Windows' up to six characters (or two
// and four hexadecimal digits), "~" and a number from 1, at most eight before
// the dot; Wine's one to four characters, tildes to the fifth place and three
// hash characters (A-Z, 0-5). Their characters are ASCII letters, digits and
// the punctuation 8.3 names allow; at most three follow one dot.
bool could_be_short_name(std::string_view part) {
  while (!part.empty() && (part.back() == '.' || part.back() == ' '))
    part.remove_suffix(1);
  if (part.size() > 12)
    return false;
  static const std::regex windows(
      R"(^([A-Z0-9!#$%&'()@^_`{}~-]{1,6})~([1-9][0-9]*)(\.[A-Z0-9!#$%&'()@^_`{}~-]{0,3})?$)",
      std::regex::icase);
  static const std::regex wine(
      R"(^[A-Z0-9!#$%&'()@^_`{}-]{1,4}~+[A-Z0-5]{3}(\.[A-Z0-9!#$%&'()@^_`{}~-]{1,3})?$)",
      std::regex::icase);
  const std::string text(part);
  const std::string stem = text.substr(0, text.find('.'));
  if (std::regex_match(text, windows) && stem.size() <= 8)
    return true;
  return std::regex_match(text, wine) && stem.size() == 8;
}

bool holds_a_character_windows_refuses(std::string_view part) {
  for (char c : part) {
    if (static_cast<unsigned char>(c) < 32 ||
        std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
      return true;
  }
  return false;
}

// The rule written out on its own: no NUL, no drive or root, no part with a
// colon (a drive or a stream) or another character Windows refuses, naming a
// device or made only of dots and blanks other than "." and "..", or of the
// form of a short name, and walking the parts a ".." never comes at depth
// 0. Empty parts raise no depth here, which is the stricter reading; the
// launcher may refuse more, never less.
bool is_unsafe(std::string_view name) {
  if (name.find('\0') != std::string_view::npos)
    return true;
  if (!name.empty() && is_separator(name.front()))
    return true;
  long depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end]))
      ++end;
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".")
      continue;
    if (holds_a_character_windows_refuses(part) || names_a_device(part) ||
        could_be_short_name(part) ||
        (part != ".." && part.find_first_not_of(". ") == std::string_view::npos))
      return true;
    if (part == "..") {
      if (depth == 0)
        return true;
      --depth;
    } else {
      ++depth;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const auto path = launcher::safe_entry_path(name);
  if (is_unsafe(name))
    check(!path.has_value());
  if (!path)
    return 0;

  check(path->is_relative());
  check(!path->has_root_name() && !path->has_root_directory());
  const std::filesystem::path target = "/srv/target";
  const std::filesystem::path joined = (target / *path).lexically_normal();
  const auto inside = joined.lexically_relative(target);
  check(!inside.empty());
  for (const auto& part : *path) {
    check(part != ".." && part != "." && !part.empty());
    // Every part is one name here: no separator of either kind survives.
    for (char c : part.native())
      check(!is_separator(c));
  }
  for (const auto& part : inside)
    check(part != "..");
  return 0;
}
