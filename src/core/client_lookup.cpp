#include "core/client_lookup.hpp"

#include <vector>

#include "base/text.hpp"
#include "core/paths.hpp"
#include "platform/folder_tree.hpp"
#include "platform/path_parts.hpp"
#include "platform/path_text.hpp"
#include "platform/unicode_case.hpp"

namespace launcher {
namespace {

// How deep below the game folder a package may put the client.
constexpr unsigned kClientSearchDepth = 4;

std::string searched_name(const std::string& game_executable) {
  return platform::unicode_lowercase(
      platform::windows_file_name(game_executable).value_or(game_executable));
}

}  // namespace

std::filesystem::path resolve_client_exe(const std::filesystem::path& base,
                                         const LauncherConfig& config) {
  const std::filesystem::path folder = game_dir(base, config);
  std::filesystem::path configured = join_path(folder, config.gameExecutable);
  if (platform::path_exists(configured))
    return configured;
  return find_client_below(folder, config).value_or(configured);
}

std::optional<std::filesystem::path> find_client_below(const std::filesystem::path& folder,
                                                       const LauncherConfig& config) {
  return find_file(folder, searched_name(config.gameExecutable), kClientSearchDepth);
}

std::filesystem::path client_dir(const std::filesystem::path& base, const LauncherConfig& config) {
  const std::filesystem::path folder = game_dir(base, config);
  const std::filesystem::path executable = resolve_client_exe(base, config);
  if (executable.has_parent_path())
    return executable.parent_path();
  return folder;
}

std::optional<std::filesystem::path> find_file(const std::filesystem::path& folder,
                                               const std::string& name, unsigned depth) {
  Result<std::vector<platform::FolderEntry>> listed = platform::list_folder(folder);
  if (listed.is_error())
    return std::nullopt;
  // Files of this folder come first; sub-folders are searched afterwards, one
  // after the other, in the order the system lists them (no sorting).
  std::vector<std::filesystem::path> folders;
  for (const platform::FolderEntry& entry : listed.value()) {
    const std::filesystem::path path = folder / entry.name;
    platform::EntryKind kind = entry.kind;
    if (kind == platform::EntryKind::Link) {
      // A link counts as what it leads to; one that cannot be followed is an
      // entry that cannot be read, and is passed over.
      const Result<platform::EntryKind> followed = platform::followed_kind(path);
      if (followed.is_error())
        continue;
      kind = followed.value();
    }
    const std::optional<std::string> entry_name = platform::path_to_exact_text(entry.name);
    if (kind == platform::EntryKind::File && entry_name &&
        equals_ascii_case_insensitive(*entry_name, name)) {
      return path;
    }
    if (kind == platform::EntryKind::Folder)
      folders.push_back(path);
  }
  if (depth == 0)
    return std::nullopt;
  for (const std::filesystem::path& sub_folder : folders) {
    if (auto found = find_file(sub_folder, name, depth - 1))
      return found;
  }
  return std::nullopt;
}

}  // namespace launcher
