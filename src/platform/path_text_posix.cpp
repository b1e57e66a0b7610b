#include "platform/path_text.hpp"

#include "base/text.hpp"

namespace launcher::native {

std::filesystem::path path_from_document_text(std::string_view text) {
  std::filesystem::path result;
  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
    text.remove_prefix(2);
    result = "/";
  } else if (!text.empty() && (text.front() == '/' || text.front() == '\\')) {
    result = "/";
  }
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("/\\");
    const std::string_view component = text.substr(0, end);
    if (!component.empty())
      result /= std::string(component);
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return result;
}

std::string path_to_display_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

std::optional<std::string> path_to_exact_text(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native()))
    return std::nullopt;
  return path.native();
}

}  // namespace launcher::native
