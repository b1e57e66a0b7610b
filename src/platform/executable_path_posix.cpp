#include "platform/executable_path.hpp"

#include <system_error>

namespace launcher::platform {

std::optional<std::filesystem::path> current_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty())
    return std::nullopt;
  return path;
}

}  // namespace launcher::platform
