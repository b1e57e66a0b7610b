#pragma once
#include <filesystem>
#include <optional>

namespace launcher::platform {

// The full path of the running executable, as the operating system reports it.
std::optional<std::filesystem::path> current_executable_path();

}  // namespace launcher::platform
