#include "client/config_bin.hpp"

#include <algorithm>
#include <string_view>

namespace launcher {

namespace {

struct ResolutionCode {
  std::string_view text;
  std::uint16_t code;
};

// Codes the launcher writes. The client also knows 0 and 2, which it never gets from us.
constexpr std::array<ResolutionCode, 7> kWrittenCodes{{
    {"640x480", 1},
    {"800x600", 3},
    {"1366x768", 4},
    {"1600x900", 5},
    {"1920x1080", 6},
    {"2560x1440", 7},
    {"1024x768", 8},
}};

constexpr std::uint16_t kDefaultResolutionCode = 6;

// The words in file order; one table serves both directions of the byte mapping.
constexpr std::array<std::uint16_t ConfigBinRecord::*, kConfigBinSize / 2> kWords{
    &ConfigBinRecord::header,         &ConfigBinRecord::resolutionCode,
    &ConfigBinRecord::reserved1,      &ConfigBinRecord::effectsVolume,
    &ConfigBinRecord::musicVolume,    &ConfigBinRecord::reserved2,
    &ConfigBinRecord::brightness,     &ConfigBinRecord::reserved3,
    &ConfigBinRecord::effectsMaxFlag, &ConfigBinRecord::windowedFlag,
    &ConfigBinRecord::reserved4,      &ConfigBinRecord::reserved5,
    &ConfigBinRecord::lowTextureFlag, &ConfigBinRecord::reserved6,
    &ConfigBinRecord::reserved7,
};

}  // namespace

std::uint16_t resolution_code(const std::string& resolution) {
  for (const auto& entry : kWrittenCodes) {
    if (entry.text == resolution)
      return entry.code;
  }
  return kDefaultResolutionCode;
}

std::string resolution_from_code(std::uint16_t code) {
  if (code == 2)
    return "640x480";
  for (const auto& entry : kWrittenCodes) {
    if (entry.code == code)
      return std::string(entry.text);
  }
  return "1920x1080";
}

std::uint16_t clamp_stored_level(std::uint16_t word) {
  const auto signed_value = static_cast<std::int16_t>(word);
  return static_cast<std::uint16_t>(std::clamp<std::int16_t>(signed_value, 0, 100));
}

ConfigBinRecord encode_config_bin(const VideoSettings& settings) {
  ConfigBinRecord record;
  record.header = kConfigBinHeader;
  record.resolutionCode = resolution_code(settings.resolution);
  record.reserved1 = 2;
  record.effectsVolume = settings.effectsVolume;
  record.musicVolume = settings.musicVolume;
  record.brightness = settings.brightness;
  record.reserved3 = 2;
  record.effectsMaxFlag = settings.effectQuality == "max" ? 1 : 0;
  record.windowedFlag = settings.windowMode == "fullscreen" ? 0 : 1;
  record.lowTextureFlag = settings.textureQuality == "low" ? 1 : 0;
  return record;
}

VideoSettings decode_config_bin(const ConfigBinRecord& record) {
  VideoSettings settings;
  settings.resolution = resolution_from_code(record.resolutionCode);
  settings.windowMode = record.windowedFlag == 0 ? "fullscreen" : "windowed";
  settings.textureQuality = record.lowTextureFlag == 1 ? "low" : "high";
  settings.effectQuality = record.effectsMaxFlag == 1 ? "max" : "min";
  settings.brightness = clamp_stored_level(record.brightness);
  settings.musicVolume = clamp_stored_level(record.musicVolume);
  settings.effectsVolume = clamp_stored_level(record.effectsVolume);
  settings.fpsCap = 60;
  return settings;
}

std::array<std::uint8_t, kConfigBinSize> config_bin_bytes(const ConfigBinRecord& record) {
  std::array<std::uint8_t, kConfigBinSize> bytes{};
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    const std::uint16_t word = record.*kWords[i];
    bytes[2 * i] = static_cast<std::uint8_t>(word & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
  }
  return bytes;
}

ConfigBinRecord config_bin_from_bytes(std::span<const std::uint8_t, kConfigBinSize> bytes) {
  ConfigBinRecord record;
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    record.*kWords[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return record;
}

}  // namespace launcher
