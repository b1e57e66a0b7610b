#include "platform/long_path.hpp"

namespace launcher::platform {

std::filesystem::path extended_path(const std::filesystem::path& path) {
  return path;
}

std::filesystem::path usual_path(const std::filesystem::path& path) {
  return path;
}

}  // namespace launcher::platform
