#include "core/config.hpp"

#include "core/file_io.hpp"
#include "core/paths.hpp"
#include "platform/file_ops.hpp"

namespace launcher {

Result<LauncherConfig> load_config(const std::filesystem::path& base) {
  TRY(create_dir_all(base));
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
  return parsed.release_value();
}

Result<void> ensure_dirs(const std::filesystem::path& base, const LauncherConfig& config) {
  TRY(create_dir_all(game_dir(base, config)));
  TRY(create_dir_all(downloads_dir(base)));
  TRY(create_dir_all(extract_dir(base)));
  TRY(create_dir_all(logs_dir(base)));
  return {};
}

}  // namespace launcher
