#include "platform/path_text.hpp"

#include "base/text.hpp"
#include "platform/path_parts.hpp"

namespace launcher::platform {

std::filesystem::path path_from_utf8(std::string_view text) {
  // Names here are bytes, and the launcher's text is UTF-8 already.
  return std::filesystem::path(std::string(text));
}

std::filesystem::path join_document_path(const std::filesystem::path& base, std::string_view text) {
  const WindowsPathText split = split_windows_path(text);
  std::filesystem::path result = split.root == PathRoot::Relative ? base : "/";
  if (split.root == PathRoot::Network) {
    // A share's server and name become folders below the root.
    for (std::string_view name : {split.server, split.share}) {
      if (!name.empty())
        result = join_part(std::move(result), name);
    }
  }
  return join_parts(std::move(result), split.parts);
}

// No drives, no shares and no device namespace: the join above would make
// "C:" this system's root and "\\server\share\x" a folder below it.
bool has_root_of_this_system(const WindowsPathText& split) {
  return split.root == PathRoot::Relative || split.root == PathRoot::Rooted;
}

std::string path_to_display_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

std::optional<std::string> path_to_exact_text(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native()))
    return std::nullopt;
  return path.native();
}

}  // namespace launcher::platform
