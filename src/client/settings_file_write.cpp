#include "client/settings_file_write.hpp"

#include <system_error>

#include "platform/file_ops.hpp"
#include "platform/os_error.hpp"

namespace launcher {

namespace fs = std::filesystem;

Result<void> replace_settings_file(const fs::path& path, const platform::FileContent& content,
                                   const fs::path& claims) {
  if (platform::is_read_only_file(path))
    return platform::io_error_from(std::make_error_code(std::errc::permission_denied));
  return platform::replace_file_streamed(path, content, claims);
}

Result<void> replace_settings_file(const fs::path& path, std::string_view bytes,
                                   const fs::path& claims) {
  return replace_settings_file(path, platform::whole_content(bytes), claims);
}

}  // namespace launcher
