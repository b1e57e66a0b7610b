#pragma once
// play_game and open_client_config: the installed client's programs, started
// from its folder.
#include "base/result.hpp"
#include "core/launcher_state.hpp"
#include "platform/process_control.hpp"

namespace launcher {

Result<void> play_game(const LauncherState& state, platform::ProcessControl& processes);
Result<void> open_client_config(const LauncherState& state, platform::ProcessControl& processes);

}  // namespace launcher
