#include "core/log.hpp"

#include <chrono>
#include <string>

#include "core/paths.hpp"
#include "platform/file_ops.hpp"
#include "platform/folder_tree.hpp"

namespace launcher {

Result<void> append_log(const std::filesystem::path& base, std::string_view text) {
  const std::filesystem::path folder = logs_dir(base);
  TRY(platform::make_folders(folder));
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  std::string line = "[" + std::to_string(seconds < 0 ? 0 : seconds) + "] ";
  line.append(text);
  line.push_back('\n');
  // One open and one write per line: the system places each line at the end,
  // whoever else is appending.
  return platform::append_to_file(folder / "launcher.log", line);
}

}  // namespace launcher
