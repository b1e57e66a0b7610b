#pragma once
// How a verified launcher package takes the running launcher's place; one
// implementation per platform. On Linux the package is the new executable
// itself; on Windows it is an installer.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace launcher::platform {

// The name of this build's entry in the update description's "platforms".
std::string_view update_platform_name();

// Where the package of url is downloaded to: beside executable, in its
// folder, so that installing it is a rename on the same file system.
std::filesystem::path staging_path(const std::filesystem::path& executable, std::string_view url);

// Puts the verified package in place of executable. install_mode is the
// Windows installer's mode ("passive"); where the installer takes over, this
// ends the process and does not come back.
Result<void> replace_launcher(const std::filesystem::path& package,
                              const std::filesystem::path& executable,
                              std::string_view install_mode);

}  // namespace launcher::platform
