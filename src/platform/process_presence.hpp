#pragma once
// Whether a process is still there, for files named after the process that
// writes them. One implementation per platform (process_presence_posix.cpp here).
#include <cstdint>

namespace launcher::platform {

// The system's number for this process.
std::uint64_t own_process_id();

// False only when the system says that no process has this number; a process
// that cannot be looked at (another user's) counts as running. A number that
// came back to a new process counts as running too: the caller's file is then
// kept, never taken from a writer that may still be at work.
bool process_is_running(std::uint64_t id);

}  // namespace launcher::platform
