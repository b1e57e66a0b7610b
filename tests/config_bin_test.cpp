/*
 * Pins down the client's settings record of thirty bytes, read as fifteen 16-bit words. Settings
 * travel through encode_config_bin to a record and through config_bin_bytes to bytes;
 * config_bin_from_bytes and decode_config_bin lead back. Tests of the layout go through the bytes,
 * while tests of single codes set record fields directly. Decoding maps unknown codes to a usable
 * setting instead of failing, and the frame cap is not carried, so a round trip can change values.
 */
#include "client/config_bin.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace launcher {
namespace {

using Bytes = std::array<std::uint8_t, kConfigBinSize>;

TEST(ConfigBin, DefaultRecordEncodesToTheClientsThirtyBytes) {
  // Two bytes form a word, low byte first: 0x2F, 0x23 is 0x232F, the header 9007. The next word,
  // 6, is 1920x1080; the two 0x50 are both volumes at 80 and 0x32 is brightness 50.
  const Bytes expected{0x2F, 0x23, 0x06, 0x00, 0x02, 0x00, 0x50, 0x00, 0x50, 0x00,
                       0x00, 0x00, 0x32, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(config_bin_bytes(encode_config_bin(default_video_settings())), expected);
}

TEST(ConfigBin, EncodesEachSettingIntoItsOwnWord) {
  // The three levels differ (0, 100 and 7), so two words swapped by mistake would show.
  VideoSettings settings;
  settings.resolution = "1024x768";
  settings.windowMode = "fullscreen";
  settings.textureQuality = "low";
  settings.effectQuality = "max";
  settings.brightness = 0;
  settings.musicVolume = 100;
  settings.effectsVolume = 7;
  const Bytes bytes = config_bin_bytes(encode_config_bin(settings));
  // word(3) joins bytes 6 and 7, which hold the effects volume.
  auto word = [&](std::size_t index) { return bytes[2 * index] | (bytes[2 * index + 1] << 8); };
  EXPECT_EQ(word(0), 9007);
  EXPECT_EQ(word(1), 8);
  EXPECT_EQ(word(3), 7);
  EXPECT_EQ(word(4), 100);
  EXPECT_EQ(word(6), 0);
  // The flag words 8, 9 and 12 are 1 for low textures, windowed mode and maximum effects;
  // fullscreen therefore gives 0 in word 9.
  EXPECT_EQ(word(8), 1);
  EXPECT_EQ(word(9), 0);
  EXPECT_EQ(word(12), 1);
}

TEST(ConfigBin, ThirtyZeroBytesDecodeToFullscreenAndSilence) {
  // A zero header is no error, and zero is no written resolution code, so 1920x1080 is used. The
  // 60 does not come from the bytes, as no word holds a frame cap.
  const VideoSettings settings = decode_config_bin(config_bin_from_bytes(Bytes{}));
  VideoSettings expected;
  expected.resolution = "1920x1080";
  expected.windowMode = "fullscreen";
  expected.textureQuality = "high";
  expected.effectQuality = "min";
  expected.brightness = 0;
  expected.musicVolume = 0;
  expected.effectsVolume = 0;
  expected.fpsCap = 60;
  EXPECT_EQ(settings, expected);
}

TEST(ConfigBin, BytesAreLittleEndianWordsInFileOrder) {
  Bytes bytes{};
  bytes[0] = 0x34;
  bytes[1] = 0x12;
  // Bytes 28 and 29 are word 14, the last one, so this pair and the first check both ends of the
  // record.
  bytes[28] = 0xCD;
  bytes[29] = 0xAB;
  const ConfigBinRecord record = config_bin_from_bytes(bytes);
  EXPECT_EQ(record.header, 0x1234);
  EXPECT_EQ(record.reserved7, 0xABCD);
  EXPECT_EQ(config_bin_bytes(record), bytes);
}

TEST(ConfigBin, ResolutionCodesWritten) {
  // The match is exact: a capital X, a leading blank or an empty string is an unknown resolution
  // and is written as 6.
  const struct {
    std::string resolution;
    std::uint16_t code;
  } cases[] = {
      {"640x480", 1},   {"800x600", 3},   {"1366x768", 4}, {"1600x900", 5},
      {"1920x1080", 6}, {"2560x1440", 7}, {"1024x768", 8}, {"1920X1080", 6},
      {"", 6},          {"3840x2160", 6}, {" 800x600", 6},
  };
  for (const auto& c : cases) {
    VideoSettings settings;
    settings.resolution = c.resolution;
    EXPECT_EQ(encode_config_bin(settings).resolutionCode, c.code) << c.resolution;
  }
}

TEST(ConfigBin, ResolutionCodesRead) {
  // Code 2 also reads as 640x480 but is written back as 1, so decoding and encoding a foreign
  // record may change its code.
  const struct {
    std::uint16_t code;
    const char* resolution;
  } cases[] = {
      {0, "1920x1080"}, {1, "640x480"},   {2, "640x480"},       {3, "800x600"},
      {4, "1366x768"},  {5, "1600x900"},  {6, "1920x1080"},     {7, "2560x1440"},
      {8, "1024x768"},  {9, "1920x1080"}, {65535, "1920x1080"},
  };
  for (const auto& c : cases) {
    ConfigBinRecord record;
    record.resolutionCode = c.code;
    EXPECT_EQ(decode_config_bin(record).resolution, c.resolution) << c.code;
  }
}

TEST(ConfigBin, StoredLevelsAreSignedAndClampedToPercent) {
  // The word is taken as a signed 16-bit number before clamping: 0xFFFF is -1 and 0x8000 is
  // -32768, both giving 0, while 0x7FFF is 32767 and gives 100.
  const struct {
    std::uint16_t stored;
    std::uint16_t level;
  } cases[] = {
      {0, 0}, {1, 1}, {100, 100}, {101, 100}, {150, 100}, {0x7FFF, 100}, {0x8000, 0}, {0xFFFF, 0},
  };
  for (const auto& c : cases) {
    ConfigBinRecord record;
    record.brightness = c.stored;
    record.musicVolume = c.stored;
    record.effectsVolume = c.stored;
    const VideoSettings settings = decode_config_bin(record);
    EXPECT_EQ(settings.brightness, c.level) << c.stored;
    EXPECT_EQ(settings.musicVolume, c.level) << c.stored;
    EXPECT_EQ(settings.effectsVolume, c.level) << c.stored;
  }
}

TEST(ConfigBin, FlagsReadOnlyTheirExactValues) {
  // The window flag is fullscreen at exactly 0 and windowed otherwise, whereas low textures and
  // maximum effects need exactly 1. A flag of 2 thus reads as windowed, high and min.
  const struct {
    std::uint16_t flag;
    const char* window_mode;
    const char* texture_quality;
    const char* effect_quality;
  } cases[] = {
      {0, "fullscreen", "high", "min"},
      {1, "windowed", "low", "max"},
      {2, "windowed", "high", "min"},
      {0xFFFF, "windowed", "high", "min"},
  };
  for (const auto& c : cases) {
    ConfigBinRecord record;
    record.windowedFlag = c.flag;
    record.lowTextureFlag = c.flag;
    record.effectsMaxFlag = c.flag;
    const VideoSettings settings = decode_config_bin(record);
    EXPECT_EQ(settings.windowMode, c.window_mode) << c.flag;
    EXPECT_EQ(settings.textureQuality, c.texture_quality) << c.flag;
    EXPECT_EQ(settings.effectQuality, c.effect_quality) << c.flag;
  }
}

TEST(ConfigBin, NormalisedRecordsSurviveTheRoundTripExceptTheFrameCap) {
  // Known names and levels within 0 to 100 are needed here, because other values would come back
  // replaced or clamped.
  VideoSettings settings;
  settings.resolution = "2560x1440";
  settings.windowMode = "fullscreen";
  settings.textureQuality = "low";
  settings.effectQuality = "max";
  settings.brightness = 13;
  settings.musicVolume = 100;
  settings.effectsVolume = 0;
  settings.fpsCap = 120;
  for (const VideoSettings& original : {default_video_settings(), settings}) {
    VideoSettings expected = original;
    expected.fpsCap = 60;
    const auto bytes = config_bin_bytes(encode_config_bin(original));
    EXPECT_EQ(decode_config_bin(config_bin_from_bytes(bytes)), expected);
  }
}

TEST(ConfigBin, ForeignHeaderIsAcceptedAndReplacedOnEncoding) {
  ConfigBinRecord record = encode_config_bin(default_video_settings());
  record.header = 0x1111;
  // VideoSettings has no place for the header or this word, so encoding writes its fixed 9007 and
  // 2 and the 77 is lost.
  record.reserved1 = 77;
  const VideoSettings settings = decode_config_bin(record);
  EXPECT_EQ(settings, default_video_settings());
  EXPECT_EQ(encode_config_bin(settings).header, 9007);
  EXPECT_EQ(encode_config_bin(settings).reserved1, 2);
}

}  // namespace
}  // namespace launcher
