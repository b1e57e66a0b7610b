#pragma once
// Ending the running client before files under it change: an open client holds
// its files and would also run a half-updated build.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/records/launcher_config.hpp"
#include "platform/process_control.hpp"

namespace launcher {

// The executable names to end, in order, without ASCII-case duplicates and
// without the launcher's own name (own_name already lower-cased, when known).
std::vector<std::string> list_client_processes(const LauncherConfig& config,
                                               const std::optional<std::string>& own_name);

// Ends every process of each name; true when anything was ended.
Result<bool> kill_processes(platform::ProcessControl& processes,
                            const std::vector<std::string>& names);

Result<void> close_running_client(AppHandle& app, const std::filesystem::path& base,
                                  const LauncherConfig& config,
                                  platform::ProcessControl& processes);

}  // namespace launcher
