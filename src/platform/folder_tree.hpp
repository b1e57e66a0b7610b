#pragma once
// Folder trees walked without holding folders open: a folder is listed whole
// and closed before anything below it is looked at, so neither the depth of a
// tree nor the limit of open files decides whether it can be copied or
// removed. Every call takes paths of any length (platform/long_path.hpp). One
// implementation per platform (folder_tree_posix.cpp here); the walks built on
// the calls are the same everywhere (folder_tree.cpp).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace launcher::platform {

// What a name in a folder is, links never followed. A link is a symbolic
// link, or on Windows any reparse point (a junction as well).
enum class EntryKind { Missing, Folder, File, Link, Other };

// What is at path; Missing when nothing is.
Result<EntryKind> entry_kind(const std::filesystem::path& path);

// What path leads to with links followed: never Link; Missing when nothing is
// there, also when a link leads nowhere.
Result<EntryKind> followed_kind(const std::filesystem::path& path);

// Whether anything is at path, links followed; a path that cannot be looked
// at counts as nothing there.
bool path_exists(const std::filesystem::path& path);

// The absolute path of what path names, every link and "." or ".." resolved;
// nothing when it is not there or cannot be resolved.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

struct FolderEntry {
  std::filesystem::path name;  // the name alone, never "." or ".."
  EntryKind kind;
};

// The entries of a folder in the order the file system gives them; the folder
// is closed again before this returns.
Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

// Removes one name that is no folder (a link to a folder is removed, not what
// it names). Nothing there is fine.
Result<void> remove_entry(const std::filesystem::path& path);
// Removes an empty folder.
Result<void> remove_empty_folder(const std::filesystem::path& path);

// Removes path with everything below it; links inside are removed, never
// followed. Nothing there is fine.
Result<void> remove_tree(const std::filesystem::path& path);

// Makes folder and every missing folder above it; an existing folder is fine.
// A link to a folder (on Windows a junction as well) counts as that folder
// wherever it stands on the way: a player moves a game to another disk by
// leaving a link in its place. A link that leads nowhere, or to something
// other than a folder, is refused.
Result<void> make_folders(const std::filesystem::path& folder);

// Gives the file at existing a second name; fails where the file system has
// no such names, or across disks.
Result<void> link_file(const std::filesystem::path& existing, const std::filesystem::path& name);

// Whether the system can name path at all: no part and not the whole longer
// than it allows. A path past that fails every call with the system's
// "name too long" error.
bool path_fits(const std::filesystem::path& path);
// The system's file error for a name that is too long, naming what was to
// have it (a package's entry), since the system's text names nothing.
LauncherError name_too_long_error(const std::string& entry);

}  // namespace launcher::platform
