#include "platform/long_path.hpp"

namespace launcher::native {

std::filesystem::path extended_path(const std::filesystem::path& path) {
  return path;
}

}  // namespace launcher::native
