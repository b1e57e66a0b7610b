#pragma once
// update_game: brings the installed client up to the published version.
#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/launcher_state.hpp"
#include "core/records/local_version.hpp"
#include "platform/process_control.hpp"

namespace launcher {

Result<LocalVersion> update_game(AppHandle& app, LauncherState& state,
                                 platform::ProcessControl& processes);

}  // namespace launcher
