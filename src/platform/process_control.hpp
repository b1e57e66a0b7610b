#pragma once
// What the launcher asks of the operating system's processes. One implementation
// per platform (process_control_posix.cpp, process_control_windows.cpp); the
// launcher's own code never asks which platform it runs on.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace launcher::platform {

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;

  // Starts program (full path, no arguments) in working_dir with the launcher's
  // environment; not waited for, handles released at once.
  virtual Result<void> spawn_detached(const std::filesystem::path& program,
                                      const std::filesystem::path& working_dir) = 0;

  // Opens an address with the desktop's default browser. The address is one
  // argument that no command interpreter parses. Not waited for.
  virtual Result<void> open_url(const std::string& url) = 0;

  // Ends every process named like `name` (ASCII letters without regard to case,
  // never the launcher itself) with its whole tree of children. Gives true when
  // at least one process was ended. The error text is the cause only; the
  // caller puts it into its own message.
  virtual Result<bool> kill_processes_named(const std::string& name) = 0;
};

// The real implementation for this platform.
ProcessControl& system_process_control();

}  // namespace launcher::platform
