#pragma once
// The system's number for this process, which the launcher's temporary files
// carry for whoever reads a folder. One implementation per platform
// (process_presence_posix.cpp here).
#include <cstdint>

namespace launcher::platform {

// The system's number for this process.
std::uint64_t own_process_id();

}  // namespace launcher::platform
