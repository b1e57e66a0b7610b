// The exact texts the launcher writes for its records: files, replies and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "core/build_settings.hpp"
#include "core/records/launcher_config.hpp"
#include "core/records/launcher_status.hpp"
#include "core/records/local_version.hpp"
#include "core/records/progress.hpp"

namespace launcher {
namespace {

TEST(LauncherConfigWriting, TheDefaultsFileTextIsExact) {
  // The expected text takes the origin from the build's own constant, so the test holds for
  // whichever origin is built in. A std::string is needed for the + that joins it to the literals.
  const std::string origin(kContentOrigin);
  EXPECT_EQ(launcher_config_file_text(default_launcher_config()),
            "{\n"
            "  \"gameTitle\": \"Skarnhold\",\n"
            "  \"gameDirName\": \"Game\",\n"
            "  \"gameExecutable\": \"vorn.exe\",\n"
            "  \"manifestUrl\": \"" +
                origin +
                "/game/manifest.json\",\n"
                "  \"contentUrls\": {\n"
                "    \"news\": \"" +
                origin +
                "/game/content/news.json\",\n"
                "    \"events\": \"" +
                origin +
                "/game/content/events.json\",\n"
                "    \"bosses\": \"" +
                origin +
                "/game/content/bosses.json\"\n"
                "  },\n"
                "  \"requestTimeoutMs\": 30000\n"
                "}");
  // The comparison above uses the same constant on both sides and would accept any origin, so the
  // scheme is checked separately.
  EXPECT_TRUE(origin.starts_with("https://"));
}

TEST(LocalVersionWriting, FileTextHasSixLinesWithNullForAnAbsentBase) {
  EXPECT_EQ(local_version_file_text({"1.0.2", "1.0.0", "1700000000", true}),
            "{\n"
            "  \"installedVersion\": \"1.0.2\",\n"
            "  \"baseVersion\": \"1.0.0\",\n"
            "  \"lastUpdateAt\": \"1700000000\",\n"
            "  \"installedByLauncher\": true\n"
            "}");
  // An absent base keeps its line and is written as null, not as an empty string. The update time
  // is text, so "0" stays quoted.
  EXPECT_EQ(local_version_file_text({"1.0.2", std::nullopt, "0", false}),
            "{\n"
            "  \"installedVersion\": \"1.0.2\",\n"
            "  \"baseVersion\": null,\n"
            "  \"lastUpdateAt\": \"0\",\n"
            "  \"installedByLauncher\": false\n"
            "}");
}

TEST(LocalVersionWriting, ReplyIsCompactAndNeverLeavesTheBaseOut) {
  EXPECT_EQ(
      local_version_reply_json({"1.0.2", "1.0.0", "1700000000", true}),
      R"({"installedVersion":"1.0.2","baseVersion":"1.0.0","lastUpdateAt":"1700000000","installedByLauncher":true})");
  EXPECT_EQ(
      local_version_reply_json({"1.0.2", std::nullopt, "1", true}),
      R"({"installedVersion":"1.0.2","baseVersion":null,"lastUpdateAt":"1","installedByLauncher":true})");
}

TEST(LocalVersionWriting, WrittenFilesReadBackToTheSameRecord) {
  // The fifth text gives its length because it starts with a zero byte, at which a plain C string
  // would end. The last mixes UTF-8 sequences of two, three and four bytes.
  const std::string texts[] = {
      "",
      "a \"quoted\" version",
      "C:\\Jogos\\Skarnhold\\",
      "line\nbreak\r\ttab\b\f",
      std::string("\0\x01\x1f\x7f", 4),
      "Atualiza\xC3\xA7\xC3\xA3o \xE2\x80\xA8 \xF0\x9F\x98\x80",
  };
  for (const std::string& text : texts) {
    // With the empty text, the second base is present but empty, and must read back as that and
    // not as an absent one.
    for (const auto& base : {std::optional<std::string>(), std::optional<std::string>(text)}) {
      const LocalVersion record{text, base, text, false};
      // One parser reads both the indented file and the compact reply, so the two forms must carry
      // the same members.
      for (const std::string& written :
           {local_version_file_text(record), local_version_reply_json(record)}) {
        auto read = parse_local_version(written);
        // ASSERT, because the next line dereferences the result. The streamed error is evaluated
        // only when the check fails, which is when there is one.
        ASSERT_TRUE(read.has_value()) << written << ": " << read.error().text();
        EXPECT_EQ(*read, record) << written;
      }
    }
  }
  // Control characters travel as escapes, so the file keeps exactly six lines.
  const std::string file = local_version_file_text({"a\nb", "c\x01", "d", true});
  // Six lines without a final newline make five newline characters. A raw newline from "a\nb"
  // would make it six.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 5);
  EXPECT_NE(file.find(R"("a\nb")"), std::string::npos);
  EXPECT_NE(file.find(R"("c\u0001")"), std::string::npos);
}

TEST(ProgressPayload, PercentIsTruncatedCappedAndSaturating) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The percent is current × 100 / total, rounded down: 2 of 3 is 200 / 3 = 66, and 999 of 1000 is
  // 99, so 100 appears only on completion. A total of 0 gives 0 instead of a division by zero, and
  // 5 of 3 is capped at 100.
  const struct {
    std::uint64_t current, total;
    unsigned percent;
  } cases[] = {
      {0, 0, 0},
      {7, 0, 0},
      {1, 3, 33},
      {2, 3, 66},
      {1, 1, 100},
      {5, 3, 100},
      {999, 1000, 99},
      {1000, 1000, 100},
      {500, 1000, 50},
      // current × 100 no longer fits: the product saturates at the largest value.
      {kMax / 100 + 1, kMax, 1},
      {kMax, kMax, 1},
      {std::uint64_t{1} << 62, std::uint64_t{1} << 63, 1},
      {kMax / 100, kMax / 100, 100},
      {kMax, 1, 100},
  };
  // Saturation costs accuracy for huge counts: 2^62 of 2^63 is half, but the product stops at 2^64
  // - 1, and dividing that by 2^63 gives 1. With kMax / 100 for both counts the product still fits
  // and the result is exact. For kMax of 1 the cap brings the saturated quotient down to 100.
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<unsigned>(progress_percent(c.current, c.total)), c.percent)
        << c.current << " of " << c.total;
  }
}

TEST(ProgressPayload, JsonFormIsCompactInDeclarationOrder) {
  // The percent is not passed in: make_progress works it out from the counts, here 500 × 100 /
  // 1000 = 50.
  const ProgressPayload payload = make_progress("download", "Baixando base-client", 500, 1000);
  EXPECT_EQ(payload.percent, 50);
  EXPECT_EQ(
      progress_payload_json(payload),
      R"({"kind":"download","message":"Baixando base-client","current":500,"total":1000,"percent":50})");
  // Accented letters go out as their UTF-8 bytes, while the quotes inside the message are escaped.
  EXPECT_EQ(progress_payload_json(make_progress("done", "Vers\xC3\xA3o \"1.0\"", 1, 1)),
            "{\"kind\":\"done\",\"message\":\"Vers\xC3\xA3o \\\"1.0\\\"\",\"current\":1,"
            "\"total\":1,\"percent\":100}");
}

TEST(LauncherStatus, JsonFormIsCompactWithNullForNoInstalledVersion) {
  // The values are matched to the members by position, so reordering the struct's members would
  // change what this line sets as well as the expected text.
  LauncherStatus status{"C:\\L", "C:\\L\\Game", "vorn.exe", std::nullopt, false, true, "https://m"};
  EXPECT_EQ(
      launcher_status_json(status),
      R"({"baseDir":"C:\\L","gameDir":"C:\\L\\Game","gameExecutable":"vorn.exe","installedVersion":null,"gameExists":false,"busy":true,"manifestUrl":"https://m"})");
  // The same record now takes the opposite state: the version turns from null into a quoted string
  // and both flags flip, while the other members must stay the same.
  status.installedVersion = "1.0.2";
  status.gameExists = true;
  status.busy = false;
  EXPECT_EQ(
      launcher_status_json(status),
      R"({"baseDir":"C:\\L","gameDir":"C:\\L\\Game","gameExecutable":"vorn.exe","installedVersion":"1.0.2","gameExists":true,"busy":false,"manifestUrl":"https://m"})");
}

}  // namespace
}  // namespace launcher
