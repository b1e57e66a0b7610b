#include "core/records/video_settings.hpp"

#include <algorithm>
#include <array>

#include "base/json/record_reader.hpp"
#include "base/json/record_writer.hpp"

namespace launcher::json {

template <>
struct RecordShape<VideoSettings> {
  static constexpr std::string_view name = "VideoSettings";
  static constexpr bool short_arrays = true;
  static constexpr auto members =
      std::make_tuple(defaulted("resolution", &VideoSettings::resolution),
                      defaulted("windowMode", &VideoSettings::windowMode),
                      defaulted("textureQuality", &VideoSettings::textureQuality),
                      defaulted("effectQuality", &VideoSettings::effectQuality),
                      defaulted("brightness", &VideoSettings::brightness),
                      defaulted("musicVolume", &VideoSettings::musicVolume),
                      defaulted("effectsVolume", &VideoSettings::effectsVolume),
                      defaulted("fpsCap", &VideoSettings::fpsCap));
};

}  // namespace launcher::json

namespace launcher {

VideoSettings default_video_settings() {
  return VideoSettings{};
}

Result<VideoSettings, std::string> read_video_settings(const JsonValue& value) {
  VideoSettings settings = default_video_settings();
  std::string error = json::read_json_value(value, settings);
  if (!error.empty())
    return error;
  return settings;
}

VideoSettings normalize_video_settings(VideoSettings settings) {
  static constexpr std::array<std::string_view, 7> kResolutions = {
      "640x480", "800x600", "1024x768", "1366x768", "1600x900", "1920x1080", "2560x1440"};
  if (std::find(kResolutions.begin(), kResolutions.end(), settings.resolution) ==
      kResolutions.end()) {
    settings.resolution = "1920x1080";
  }
  if (settings.windowMode != "fullscreen")
    settings.windowMode = "windowed";
  if (settings.textureQuality != "low")
    settings.textureQuality = "high";
  if (settings.effectQuality != "max")
    settings.effectQuality = "min";
  settings.brightness = std::min<std::uint16_t>(settings.brightness, 100);
  settings.musicVolume = std::min<std::uint16_t>(settings.musicVolume, 100);
  settings.effectsVolume = std::min<std::uint16_t>(settings.effectsVolume, 100);
  if (settings.fpsCap != 120)
    settings.fpsCap = 60;
  return settings;
}

std::string video_settings_pretty_text(const VideoSettings& settings) {
  return json::record_pretty_text(settings);
}

std::string video_settings_compact_json(const VideoSettings& settings) {
  return json::record_compact_text(settings);
}

}  // namespace launcher
