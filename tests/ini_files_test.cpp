#include "client/ini_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/os_error_texts.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(ReadIniFpsCap, FirstFpsCapLineInAnySectionDecides) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"FPSCap=120", 120},
      {"fpscap = 120", 120},
      {"FPSCap=+120", 120},
      {"FPSCap=0120", 120},
      {"[Other]\r\n  FPSCap = 120  \r\n", 120},
      {"FPSCap=144", 60},
      {"FPSCap=", 60},
      {"FPSCap=+", 60},
      {"FPSCap=-", 60},
      {"FPSCap=-120", 60},
      {"FPSCap=++120", 60},
      {"FPSCap=12O", 60},
      {"FPSCap=120 ; note", 60},
      {"FPSCap=4294967416", 60},  // 2^32 + 120: out of range, not wrapped
      {"FPSCap=abc\nFPSCap=120\n", 60},
      {"; FPSCap=144\n# FPSCap=144\n[Performance]\nFPSCap=120\n", 120},
      {"", std::nullopt},
      {"[Performance]\nno value here\n", std::nullopt},
      {"[Performance]\nFPSCapacity=120\n", std::nullopt},
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_file(dir / "postprocess.ini", c.text);
    EXPECT_EQ(read_ini_fps_cap(dir / "postprocess.ini"), c.expected) << c.text;
  }
}

TEST(ReadIniFpsCap, UnreadableFilesGiveNothing) {
  TempDir dir;
  write_file(dir / "latin1.ini", "FPSCap=120\n; caf\xE9\n");
  fs::create_directory(dir / "folder.ini");
  EXPECT_EQ(read_ini_fps_cap(dir / "missing.ini"), std::nullopt);
  EXPECT_EQ(read_ini_fps_cap(dir / "latin1.ini"), std::nullopt);
  EXPECT_EQ(read_ini_fps_cap(dir / "folder.ini"), std::nullopt);
}

TEST(SetIniValue, RewritesTheFileText) {
  const struct {
    const char* name;
    std::string before;
    std::string after;
    const char* section = "Performance";
    const char* key = "FPSCap";
    const char* value = "60";
  } cases[] = {
      {"empty file", "", "[Performance]\nFPSCap=60\n"},
      {"no final line feed", "a=1", "a=1\n\n[Performance]\nFPSCap=60\n"},
      {"last line already empty", "a=1\n\n", "a=1\n\n[Performance]\nFPSCap=60\n"},
      {"last line blank", "a=1\n \t\n", "a=1\n \t\n[Performance]\nFPSCap=60\n"},
      {"key line rewritten whole", "[performance]\n  fpscap = 30 ; old\n",
       "[performance]\nFPSCap=60\n"},
      {"inserted before next header", "[Performance]\nFoo=1\n\n[Other]\nx=1\n",
       "[Performance]\nFoo=1\n\nFPSCap=60\n[Other]\nx=1\n"},
      {"inserted after comments that precede next header",
       "[Performance]\nFoo=1\n; other things\n[Other]\n",
       "[Performance]\nFoo=1\n; other things\nFPSCap=60\n[Other]\n"},
      {"appended to last section", "[Performance]\nFoo=1", "[Performance]\nFoo=1\nFPSCap=60\n"},
      {"key above first section does not count", "FPSCap=120\n[Other]\nx=1\n",
       "FPSCap=120\n[Other]\nx=1\n\n[Performance]\nFPSCap=60\n"},
      {"key in another section does not count", "[Performance]\n[Other]\nFPSCap=120\n",
       "[Performance]\nFPSCap=60\n[Other]\nFPSCap=120\n"},
      {"commented key is no key", "[Performance]\n;FPSCap=120\n",
       "[Performance]\n;FPSCap=120\nFPSCap=60\n"},
      {"longer key is another key", "[Performance]\nFPSCapMax=120\n",
       "[Performance]\nFPSCapMax=120\nFPSCap=60\n"},
      {"blanks inside brackets", "[ Performance ]\nFPSCap=120\n",
       "[ Performance ]\nFPSCap=120\n\n[Performance]\nFPSCap=60\n"},
      {"comment after header", "[Performance] ; main\nFPSCap=120\n",
       "[Performance] ; main\nFPSCap=120\n\n[Performance]\nFPSCap=60\n"},
      {"header with blanks around it", "  [Performance]\t\nFPSCap=120\n",
       "  [Performance]\t\nFPSCap=60\n"},
      {"only the first of two sections", "[Performance]\nx=1\n[Performance]\nFPSCap=120\n",
       "[Performance]\nx=1\nFPSCap=60\n[Performance]\nFPSCap=120\n"},
      {"only the first matching line", "[Performance]\nFPSCap=30\nFPSCap=45\n",
       "[Performance]\nFPSCap=60\nFPSCap=45\n"},
      {"unicode white space trimmed", "[Performance]\n\u00A0FPSCap\u3000= 30\n",
       "[Performance]\nFPSCap=60\n"},
      {"crlf written as lf", "[Other]\r\nx = 1 \r\n\r\n[Performance]\r\nFPSCap=120\r\n",
       "[Other]\nx = 1 \n\n[Performance]\nFPSCap=60\n"},
      {"other section and key", "[Performance]\nFPSCap=60\n\n[3DAnalyze]\nforcewindowed=0\n",
       "[Performance]\nFPSCap=60\n\n[3DAnalyze]\nForceWindowed=1\n", "3DAnalyze", "ForceWindowed",
       "1"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const fs::path path = dir / "config_DX.ini";
    write_file(path, c.before);
    const Result<void> result = set_ini_value(path, c.section, c.key, c.value, dir.path());
    ASSERT_TRUE(result) << c.name << ": " << result.error().text();
    EXPECT_EQ(read_file(path), c.after) << c.name;
  }
}

TEST(SetIniValue, CreatesAMissingFileAndItsFolders) {
  TempDir dir;
  const fs::path path = dir / "Game" / "bin" / "postprocess.ini";
  ASSERT_TRUE(set_ini_value(path, "Performance", "FPSCap", "60", dir.path()));
  EXPECT_EQ(read_file(path), "[Performance]\nFPSCap=60\n");
}

TEST(SetIniValue, AKeyAboveTheSectionsStillShadowsTheWrittenOne) {
  TempDir dir;
  const fs::path path = dir / "postprocess.ini";
  write_file(path, "FPSCap=120\n");
  ASSERT_TRUE(set_ini_value(path, "Performance", "FPSCap", "60", dir.path()));
  EXPECT_EQ(read_ini_fps_cap(path), 120u);
}

TEST(SetIniValue, FailsWithTheFileErrorAndLeavesTheFileAlone) {
  TempDir dir;
  const std::string latin1 = "[Performance]\nFPSCap=120\n; caf\xE9\n";
  write_file(dir / "latin1.ini", latin1);
  write_file(dir / "readonly.ini", "[Performance]\nFPSCap=120\n");
  fs::permissions(dir / "readonly.ini",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  write_file(dir / "blocker", "a file where a folder should be");

  const struct {
    fs::path path;
    std::string cause_start;
  } cases[] = {
      {dir / "latin1.ini", "stream did not contain valid UTF-8"},
      {dir / "readonly.ini", test::file_error_cause(test::FileFault::ReadOnlyWritten)},
      {dir / "blocker" / "postprocess.ini",
       test::file_error_cause(test::FileFault::FileWhereFolderIsMade)},
  };
  for (const auto& c : cases) {
    const Result<void> result = set_ini_value(c.path, "Performance", "FPSCap", "60", dir.path());
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().kind(), LauncherError::Kind::Io) << c.path;
    EXPECT_TRUE(result.error().cause().starts_with(c.cause_start)) << result.error().cause();
  }
  EXPECT_EQ(read_file(dir / "latin1.ini"), latin1);
  EXPECT_EQ(read_file(dir / "readonly.ini"), "[Performance]\nFPSCap=120\n");
  EXPECT_EQ(read_file(dir / "blocker"), "a file where a folder should be");
}

}  // namespace
}  // namespace launcher
