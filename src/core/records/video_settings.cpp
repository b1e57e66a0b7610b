#include "core/records/video_settings.hpp"

namespace launcher {

VideoSettings default_video_settings() {
  return VideoSettings{};
}

Result<VideoSettings, std::string> read_video_settings(const JsonValue&) {
  return std::string("not implemented");
}

VideoSettings normalize_video_settings(VideoSettings settings) {
  return settings;
}

std::string video_settings_pretty_text(const VideoSettings&) {
  return "{}";
}
std::string video_settings_compact_json(const VideoSettings&) {
  return "{}";
}

}  // namespace launcher
