#include "client/settings_file_write.hpp"

#include <system_error>

#include "platform/file_ops.hpp"
#include "platform/os_error.hpp"

namespace launcher {

namespace fs = std::filesystem;

Result<void> replace_settings_file(const fs::path& path, const platform::FileContent& content) {
  std::error_code status_error;
  const fs::file_status status = fs::status(path, status_error);
  if (!status_error && fs::is_regular_file(status)) {
    constexpr fs::perms kAnyWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((status.permissions() & kAnyWrite) == fs::perms::none) {
      return platform::io_error_from(std::make_error_code(std::errc::permission_denied));
    }
  }
  return platform::replace_file_streamed(path, content);
}

Result<void> replace_settings_file(const fs::path& path, std::string_view bytes) {
  return replace_settings_file(path, platform::whole_content(bytes));
}

}  // namespace launcher
