#include "install/version_keeping.hpp"

#include <gtest/gtest.h>

#include "core/records/launcher_config.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

using namespace std::chrono;
using test::TempDir;

TEST(CompareVersions, OrdersDottedVersionsByTheirNumericParts) {
  struct Case {
    const char* first;
    const char* second;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"1.0", "1.0.0", 0},
      {"1.10", "1.9", 1},
      {"1.9", "1.10", -1},
      {"2", "1.9.9", 1},
      {"1.0.3", "1.0.1", 2},
      {"1.0.1", "1.0.3", -2},
      {"1.0.0-beta", "1.0.0", 0},
      {"1..2", "1.0.2", 0},
      {"", "0.0.0", 0},
      {"+3", "3", 0},
      {"007", "7", 0},
      {"-2", "1", -3},
      {"1.0", "1.0.0.5", -5},
      {"1. 2", "1.0", 0},
      {"1.+", "1.0", 0},
      {"1.+-2", "1.0", 0},
      {"2147483648", "1", -1},
      {"-2147483648", "0", -2147483647 - 1},
      {"-2147483649", "0", 0},
      {"99999999999999999999", "0", 0},
      {"2147483647", "-1", 1},
      {"-1", "2147483647", -2147483647 - 1},
      {"-2", "2147483647", -1},
      {"2147483647", "0", 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_versions(c.first, c.second), c.expected)
        << '"' << c.first << "\" vs \"" << c.second << '"';
  }
  EXPECT_LT(compare_versions("beta2.0", "1.0"), 0);
}

TEST(VersionParts, EveryPieceCountsIncludingEmptyOnes) {
  EXPECT_EQ(version_parts(""), std::vector<std::int32_t>{0});
  EXPECT_EQ(version_parts("1..2."), (std::vector<std::int32_t>{1, 0, 2, 0}));
  EXPECT_EQ(version_parts(".-5.x"), (std::vector<std::int32_t>{0, -5, 0}));
}

TEST(FormatUnixTime, WholeSecondsSince1970AndZeroBefore) {
  const sys_days start_of_2024 = year{2024} / January / 1;
  EXPECT_EQ(format_unix_time(system_clock::time_point(start_of_2024) + milliseconds(999)),
            "1704067200");
  const sys_days in_1969 = year{1969} / July / 20;
  EXPECT_EQ(format_unix_time(system_clock::time_point(in_1969)), "0");
  EXPECT_EQ(format_unix_time(system_clock::time_point()), "0");

  const auto before = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const long long now = std::stoll(format_unix_now());
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 5);
}

class WriteLocalVersion : public ::testing::Test {
 protected:
  WriteLocalVersion() {
    config_.gameDirName = "Skarnhold";
    std::filesystem::create_directories(base_ / "Skarnhold");
  }
  TempDir base_;
  LauncherConfig config_;
};

TEST_F(WriteLocalVersion, ReplacesALongerFileWithExactlyTheRecordText) {
  const std::filesystem::path file = base_ / "Skarnhold/version.json";
  test::write_file(file, std::string(4096, 'x'));
  const LocalVersion record{"1.0.2", std::nullopt, "1704067200", true};

  ASSERT_TRUE(write_local_version(base_.path(), config_, record).has_value());

  EXPECT_EQ(test::read_file(file), local_version_file_text(record));
  // Nothing but the record is left in the game folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(base_ / "Skarnhold"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(WriteLocalVersion, FailsAsAFileErrorWithoutTheGameFolder) {
  config_.gameDirName = "Missing";
  const auto result = write_local_version(base_.path(), config_, LocalVersion{"1", {}, "0", true});
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(result.error().kind(), LauncherError::Kind::Io);
  EXPECT_FALSE(std::filesystem::exists(base_ / "Missing"));
}

}  // namespace
}  // namespace launcher
