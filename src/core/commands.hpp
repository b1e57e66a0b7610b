#pragma once
// The ten commands the page may call, as the dispatch sees them. Each one lives
// in the module named after its concern; this header only gathers them.
#include <string>

#include "core/app_handle.hpp"
#include "base/json/value.hpp"
#include "core/launcher_state.hpp"
#include "core/records/launcher_status.hpp"
#include "core/records/local_version.hpp"
#include "core/records/video_settings.hpp"
#include "base/result.hpp"
#include "platform/process_control.hpp"

namespace launcher {

// The reply of get_content: one JSON value per feed.
struct ContentFeeds {
  JsonValue news;
  JsonValue events;
  JsonValue bosses;
};
std::string content_feeds_json(const ContentFeeds& feeds);

// core/state_queries.cpp
Result<LauncherStatus> get_state(const LauncherState& state);
std::string get_logs_dir(const LauncherState& state);

// install/update_command.cpp
Result<LocalVersion> update_game(AppHandle& app, LauncherState& state, ProcessControl& processes);
// install/repair_command.cpp
Result<std::string> repair_game(AppHandle& app, LauncherState& state, ProcessControl& processes);
// install/content_feeds.cpp
Result<ContentFeeds> get_content(const LauncherState& state);

// client/client_launch.cpp
Result<void> play_game(const LauncherState& state, ProcessControl& processes);
Result<void> open_client_config(const LauncherState& state, ProcessControl& processes);
// client/external_links.cpp
Result<void> open_url(const std::string& url, ProcessControl& processes);
// client/video_settings_commands.cpp
Result<VideoSettings> get_settings(const LauncherState& state);
Result<VideoSettings> save_settings(const LauncherState& state, const VideoSettings& settings);

}  // namespace launcher
