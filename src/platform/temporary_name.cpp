#include "platform/temporary_name.hpp"

#include <atomic>
#include <string>

#include "platform/process_presence.hpp"

namespace launcher::platform {
namespace {

using Char = std::filesystem::path::value_type;
using Text = std::basic_string_view<Char>;

// Takes the decimal number off the end of text; nothing when
// there are no digits or the number does not fit.
std::optional<std::uint64_t> number_before(Text& text) {
  std::size_t start = text.size();
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
    --start;
  if (start == text.size() || text.size() - start > 19)
    return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = start; i < text.size(); ++i)
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  text = text.substr(0, start);
  return value;
}

bool drop_suffix(Text& text, std::string_view suffix) {
  if (text.size() < suffix.size())
    return false;
  const Text end = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (end[i] != static_cast<Char>(suffix[i]))
      return false;
  }
  text = text.substr(0, text.size() - suffix.size());
  return true;
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  static std::atomic<unsigned long> counter{0};
  std::filesystem::path name(".");
  name += path.filename();
  name += ".tmp-" + std::to_string(own_process_id()) + "-" + std::to_string(counter.fetch_add(1));
  return path.parent_path() / name;
}

std::optional<std::uint64_t> temporary_writer(const std::filesystem::path& name) {
  Text text = name.native();
  if (!number_before(text) || !drop_suffix(text, "-"))
    return std::nullopt;
  const std::optional<std::uint64_t> writer = number_before(text);
  // "." and at least one character of the file's own name before ".tmp-".
  if (!writer || !drop_suffix(text, ".tmp-") || text.size() < 2 || text[0] != '.')
    return std::nullopt;
  return writer;
}

}  // namespace launcher::platform
