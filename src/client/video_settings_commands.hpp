#pragma once
// get_settings and save_settings: the client's video settings.
#include "base/result.hpp"
#include "core/launcher_state.hpp"
#include "core/records/video_settings.hpp"

namespace launcher {

Result<VideoSettings> get_settings(const LauncherState& state);
Result<VideoSettings> save_settings(const LauncherState& state, const VideoSettings& settings);

}  // namespace launcher
