// Entry names come from archives the launcher downloads. Whatever a name
// holds, an accepted one must stay below the target folder once joined to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

// The rule written out on its own: no NUL, no drive or root, and walking the
// parts a ".." never comes at depth 0. Empty parts raise no depth here, which
// is the stricter reading; the launcher may refuse more, never less.
bool leaves_target(std::string_view name) {
  if (name.find('\0') != std::string_view::npos)
    return true;
  if (!name.empty() && is_separator(name.front()))
    return true;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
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
  if (leaves_target(name))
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
