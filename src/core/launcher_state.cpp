#include "core/launcher_state.hpp"

#include "platform/executable_path.hpp"

namespace launcher {

std::filesystem::path resolve_base_dir() {
  const std::optional<std::filesystem::path> executable = platform::current_executable_path();
  if (executable && executable->has_parent_path())
    return executable->parent_path();
  // Everything then lives relative to the working folder.
  return ".";
}

}  // namespace launcher
