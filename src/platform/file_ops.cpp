// What writing a file whole means is the same everywhere; how it is done is
// per platform (file_ops_posix.cpp, file_ops_windows.cpp).
#include "platform/file_ops.hpp"

namespace launcher::platform {

FileContent whole_content(std::string_view bytes) {
  return [bytes](const ContentPiece& write) { return write(bytes); };
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                          const std::filesystem::path& claims) {
  return replace_file_streamed(path, whole_content(bytes), claims);
}

}  // namespace launcher::platform
