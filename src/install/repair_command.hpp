#pragma once
// repair_game: lays the base client and every patch again over the installed client.
#include <string>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/launcher_state.hpp"
#include "platform/process_control.hpp"

namespace launcher {

Result<std::string> repair_game(AppHandle& app, LauncherState& state,
                                platform::ProcessControl& processes);

}  // namespace launcher
