#include "core/config.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_io.hpp"
#include "core/paths.hpp"
#include "platform/file_ops.hpp"
#include "platform/folder_tree.hpp"
#include "platform/path_parts.hpp"
#include "platform/path_text.hpp"

namespace launcher {
namespace {

// Whether a setting's path text names a place this system can have. A drive,
// a share or a device it lacks would otherwise be joined as a folder of its
// root ("C:" would make the game folder "/"), and a device name ("CON") or a
// stream ("Game:x") is no folder or file on Windows; every name is judged as
// the package's names are, on every system. Folders may be named by their
// short names, as Windows often shows them ("C:\PROGRA~2\Vorn"): the player
// means the folder they reach.
bool names_place_here(std::string_view text) {
  const platform::WindowsPathText split = platform::split_windows_path(text);
  return platform::has_root_of_this_system(split) &&
         std::all_of(split.parts.begin(), split.parts.end(), [](std::string_view part) {
           return part == "." || part == ".." ||
                  platform::is_plain_name(part, platform::ShortNames::Allow);
         });
}

LauncherError invalid_setting(std::string_view setting, std::string_view text) {
  return LauncherError::message("Caminho invalido em " + std::string(setting) +
                                " de launcher-config.json: " + std::string(text));
}

// Checked as the file is loaded, so that no command makes, writes or starts
// anything at a place the settings cannot mean.
Result<void> check_setting_paths(const LauncherConfig& config) {
  if (!names_place_here(config.gameDirName))
    return invalid_setting("gameDirName", config.gameDirName);
  // The client is a file: a text with no last name ("", "..", "C:") would make
  // the game folder itself the client, found present and started as one. The
  // client keeps a name of its own, never a short one: it is the name a
  // package installs it under and a running client is known by.
  const std::optional<std::string_view> client = platform::windows_file_name(config.gameExecutable);
  if (!names_place_here(config.gameExecutable) || !client ||
      !platform::is_plain_name(*client, platform::ShortNames::Refuse)) {
    return invalid_setting("gameExecutable", config.gameExecutable);
  }
  return {};
}

}  // namespace

Result<LauncherConfig> load_config(const std::filesystem::path& base) {
  TRY(platform::make_folders(base));
  const std::filesystem::path file = config_file(base);
  // A file that is there but unreadable (access denied, not UTF-8, a folder)
  // fails the command and is left alone: replacing it with the defaults would
  // throw away the player's settings.
  std::optional<std::string> text = TRY(read_text_file_if_exists(file));
  if (!text) {
    LauncherConfig defaults = default_launcher_config();
    // Commands started together on a first start all find no file: the first
    // to write it wins and the others read what it wrote. Replacing it would
    // fail on Windows while the winner still holds its file.
    if (TRY(platform::create_file(file, launcher_config_file_text(defaults), claims_dir(base))))
      return defaults;
    text = TRY(read_text_file(file));
  }
  auto parsed = parse_launcher_config(*text);
  if (parsed.is_error())
    return to_launcher_error(parsed.error());
  TRY(check_setting_paths(parsed.value()));
  return parsed.release_value();
}

Result<void> ensure_dirs(const std::filesystem::path& base, const LauncherConfig& config) {
  TRY(platform::make_folders(game_dir(base, config)));
  TRY(platform::make_folders(downloads_dir(base)));
  TRY(platform::make_folders(extract_dir(base)));
  TRY(platform::make_folders(logs_dir(base)));
  return {};
}

}  // namespace launcher
