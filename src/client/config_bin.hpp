#pragma once
// "Config.bin": the game client's own binary settings record, fifteen
// little-endian 16-bit words. Seven words carry settings; the launcher writes
// fixed values into the others and never reads them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/records/video_settings.hpp"

namespace launcher {

struct ConfigBinRecord {
  std::uint16_t header = 0;
  std::uint16_t resolutionCode = 0;
  std::uint16_t reserved1 = 0;
  std::uint16_t effectsVolume = 0;
  std::uint16_t musicVolume = 0;
  std::uint16_t reserved2 = 0;
  std::uint16_t brightness = 0;
  std::uint16_t reserved3 = 0;
  std::uint16_t effectsMaxFlag = 0;
  std::uint16_t windowedFlag = 0;
  std::uint16_t reserved4 = 0;
  std::uint16_t reserved5 = 0;
  std::uint16_t lowTextureFlag = 0;
  std::uint16_t reserved6 = 0;
  std::uint16_t reserved7 = 0;
  bool operator==(const ConfigBinRecord&) const = default;
};

inline constexpr std::size_t kConfigBinSize = 30;
inline constexpr std::uint16_t kConfigBinHeader = 9007;

// The client's code for a resolution text; texts it does not know get the code of "1920x1080".
std::uint16_t resolution_code(const std::string& resolution);
// The resolution a stored code stands for; unknown codes read as "1920x1080".
std::string resolution_from_code(std::uint16_t code);
// A stored level, which the client keeps as a signed number, brought into 0..100.
std::uint16_t clamp_stored_level(std::uint16_t word);

ConfigBinRecord encode_config_bin(const VideoSettings& settings);
// Always gives a record within the accepted sets; fpsCap is 60, the INI files hold the real one.
VideoSettings decode_config_bin(const ConfigBinRecord& record);

// The file's bytes: the words in order, low byte first.
std::array<std::uint8_t, kConfigBinSize> config_bin_bytes(const ConfigBinRecord& record);
ConfigBinRecord config_bin_from_bytes(std::span<const std::uint8_t, kConfigBinSize> bytes);

}  // namespace launcher
