#pragma once
// The client's video and sound settings as the page edits them.
#include <cstdint>
#include <string>

#include "base/json/value.hpp"
#include "base/result.hpp"

namespace launcher {

struct VideoSettings {
  std::string resolution = "1920x1080";
  std::string windowMode = "windowed";
  std::string textureQuality = "high";
  std::string effectQuality = "min";
  std::uint16_t brightness = 50;
  std::uint16_t musicVolume = 80;
  std::uint16_t effectsVolume = 80;
  std::uint32_t fpsCap = 60;
  bool operator==(const VideoSettings&) const = default;
};

VideoSettings default_video_settings();
// Reads the page's "settings" argument. The error is the reader's text (no position),
// which the bridge wraps as "invalid args `settings` for command `save_settings`: …".
Result<VideoSettings, std::string> read_video_settings(const JsonValue& value);
VideoSettings normalize_video_settings(VideoSettings settings);
// "launcher-video.json": two-space pretty, no final line feed.
std::string video_settings_pretty_text(const VideoSettings& settings);
// The reply of get_settings / save_settings.
std::string video_settings_compact_json(const VideoSettings& settings);

}  // namespace launcher
