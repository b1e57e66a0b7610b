#pragma once
// What an installation or a whole-file write leaves behind when the launcher
// is killed, or when the installation fails.
#include <filesystem>

#include "base/result.hpp"
#include "core/records/launcher_config.hpp"

namespace launcher {

// Removes every work folder, the held-aside client, and each temporary file
// whose writer's claim no one holds any more (platform/temporary_name.hpp),
// from the folders where files are written whole: the base directory (the
// configuration), the launcher's folder (the feed caches), the game folder (the
// installed-version record) and the client's folder (its settings, and the
// client laid whole). Only the top of each: nothing below them is written
// whole, and a walk of a whole client on every update would cost more than
// everything else it does. A file named like a temporary file that no claim
// names (a package's, a player's) is never touched.
Result<void> remove_leftovers(const std::filesystem::path& base, const LauncherConfig& config);

}  // namespace launcher
