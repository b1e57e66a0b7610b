#pragma once
// get_state and get_logs_dir: what the page shows of the launcher's state.
#include <string>

#include "base/result.hpp"
#include "core/launcher_state.hpp"
#include "core/records/launcher_status.hpp"

namespace launcher {

Result<LauncherStatus> get_state(const LauncherState& state);
std::string get_logs_dir(const LauncherState& state);

}  // namespace launcher
