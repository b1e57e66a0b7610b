// The client video settings record: reading the page's value, normalising,
// and its two written forms.
#include <gtest/gtest.h>

#include <string>

#include "base/json/reader.hpp"
#include "core/records/video_settings.hpp"

namespace launcher {
namespace {

// Reads a settings value given as JSON text; "ok" or the reader's message.
std::string read_outcome(std::string_view text, VideoSettings* out = nullptr) {
  // Text that is not JSON gets its own "bad fixture: " prefix, so a typo in a test's text cannot
  // pass for one of the reader's refusals.
  auto value = parse_json(text);
  if (!value)
    return "bad fixture: " + value.error().text();
  auto settings = read_video_settings(*value);
  if (!settings)
    return settings.error();
  // Written only on success: after a refusal the caller's record is as it was.
  if (out != nullptr)
    *out = *settings;
  return "ok";
}

VideoSettings read_normalized(std::string_view text) {
  VideoSettings settings;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and do not
  // compile in this function. After a failed read the untouched record is still normalised and
  // returned.
  EXPECT_EQ(read_outcome(text, &settings), "ok") << text;
  return normalize_video_settings(settings);
}

TEST(VideoSettingsReading, EmptyObjectsAndArraysGiveTheDefaults) {
  const VideoSettings defaults = default_video_settings();
  EXPECT_EQ(defaults, (VideoSettings{"1920x1080", "windowed", "high", "min", 50, 80, 80, 60}));
  EXPECT_EQ(normalize_video_settings(defaults), defaults);
  // Member names are matched by exact case: "Resolution" counts as unknown, like "extra", and both
  // are skipped, so 640x480 does not replace the default.
  for (const char* text : {"{}", "[]", R"({"Resolution":"640x480","extra":{"a":[1,null]}})"}) {
    VideoSettings settings;
    ASSERT_EQ(read_outcome(text, &settings), "ok") << text;
    EXPECT_EQ(settings, defaults) << text;
  }
}

TEST(VideoSettingsReading, ArraysGiveMembersInOrderAndDefaultsForTheRest) {
  VideoSettings settings;
  ASSERT_EQ(read_outcome(R"(["800x600","fullscreen"])", &settings), "ok");
  EXPECT_EQ(settings, (VideoSettings{"800x600", "fullscreen", "high", "min", 50, 80, 80, 60}));
  // Reading checks types and number ranges only. Strings outside the accepted sets, such as "a"
  // for a resolution, pass here and are left to normalize_video_settings.
  ASSERT_EQ(read_outcome(R"(["a","b","c","d",1,2,3,4])", &settings), "ok");
  EXPECT_EQ(settings, (VideoSettings{"a", "b", "c", "d", 1, 2, 3, 4}));
}

TEST(VideoSettingsReading, RefusesValuesOfTheWrongTypeOrRange) {
  // The numbers sit just past each range: 65535 is the last u16 and 4294967295 the last u32. A
  // number written with a fraction is refused even when whole, as 60.0 is. Array elements are read
  // in order before the length is judged: nine integers fail on the first, which should be a
  // string, while eight well-typed elements and a ninth fail on the length.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"brightness":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"brightness":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"brightness":50.5})", "invalid type: floating point `50.5`, expected u16"},
      {R"({"musicVolume":"80"})", "invalid type: string \"80\", expected u16"},
      {R"({"fpsCap":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"fpsCap":60.0})", "invalid type: floating point `60.0`, expected u32"},
      {R"({"resolution":1920})", "invalid type: integer `1920`, expected a string"},
      {R"({"resolution":null})", "invalid type: null, expected a string"},
      {R"({"windowMode":["fullscreen"]})", "invalid type: sequence, expected a string"},
      {R"([1,2,3,4,5,6,7,8,9])", "invalid type: integer `1`, expected a string"},
      {R"(["a","b","c","d",1,2,3,4,5])", "invalid length 9, expected fewer elements in array"},
      {R"("1920x1080")", "invalid type: string \"1920x1080\", expected struct VideoSettings"},
      {"null", "invalid type: null, expected struct VideoSettings"},
      {"7", "invalid type: integer `7`, expected struct VideoSettings"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_outcome(c.text), c.error) << c.text;
}

TEST(VideoSettingsNormalising, BringsEveryMemberIntoItsAcceptedSet) {
  // Brightness is clamped, 150 becoming 100, while volumes of 0 and 100 stand on the limits and
  // are kept.
  EXPECT_EQ(read_normalized(R"({"brightness":150,"musicVolume":0,"effectsVolume":100})"),
            (VideoSettings{"1920x1080", "windowed", "high", "min", 100, 0, 100, 60}));
  EXPECT_EQ(read_normalized(R"({"resolution":"2560x1440","windowMode":"fullscreen",
                                "textureQuality":"low","effectQuality":"max","fpsCap":120})"),
            (VideoSettings{"2560x1440", "fullscreen", "low", "max", 50, 80, 80, 120}));
  EXPECT_EQ(read_normalized(R"({"resolution":"640x480"})").resolution, "640x480");
  // A resolution must match an accepted one exactly: other case or a stray space is not repaired,
  // and 1280x720 falls back to the default instead of the nearest size.
  for (const char* resolution : {"1920X1080", " 800x600", "800x600 ", "1280x720", ""}) {
    VideoSettings settings;
    settings.resolution = resolution;
    EXPECT_EQ(normalize_video_settings(settings).resolution, "1920x1080") << resolution;
  }
  const VideoSettings capitals = read_normalized(
      R"({"windowMode":"Fullscreen","textureQuality":"LOW","effectQuality":"Max"})");
  EXPECT_EQ(capitals.windowMode, "windowed");
  EXPECT_EQ(capitals.textureQuality, "high");
  EXPECT_EQ(capitals.effectQuality, "min");
  // Unlike brightness, the frame cap is chosen from a set and not clamped: 30 and 144 both become
  // 60, although 120 is accepted above.
  for (std::uint32_t cap : {0u, 30u, 144u, 4294967295u}) {
    VideoSettings settings;
    settings.fpsCap = cap;
    EXPECT_EQ(normalize_video_settings(settings).fpsCap, 60u) << cap;
  }
  // Normalising twice must equal normalising once, so a record that has already been normalised
  // can go through again unchanged.
  const VideoSettings odd{"x", "y", "z", "w", 65535, 101, 99, 7};
  EXPECT_EQ(normalize_video_settings(normalize_video_settings(odd)), normalize_video_settings(odd));
}

TEST(VideoSettingsWriting, PrettyFileTextAndCompactReplyAreExact) {
  // The whole text is compared, so indentation, member order and the lack of a newline after the
  // closing brace are all fixed.
  EXPECT_EQ(video_settings_pretty_text(default_video_settings()),
            "{\n"
            "  \"resolution\": \"1920x1080\",\n"
            "  \"windowMode\": \"windowed\",\n"
            "  \"textureQuality\": \"high\",\n"
            "  \"effectQuality\": \"min\",\n"
            "  \"brightness\": 50,\n"
            "  \"musicVolume\": 80,\n"
            "  \"effectsVolume\": 80,\n"
            "  \"fpsCap\": 60\n"
            "}");
  EXPECT_EQ(
      video_settings_compact_json(default_video_settings()),
      R"({"resolution":"1920x1080","windowMode":"windowed","textureQuality":"high",)"
      R"("effectQuality":"min","brightness":50,"musicVolume":80,"effectsVolume":80,"fpsCap":60})");
  // The compact reply is itself a settings value the page may send back.
  const VideoSettings settings{"a\"b", "c\\d", "\xC3\xA9", "e\n", 0, 100, 65535, 120};
  VideoSettings back;
  ASSERT_EQ(read_outcome(video_settings_compact_json(settings), &back), "ok");
  EXPECT_EQ(back, settings);
}

}  // namespace
}  // namespace launcher
