#include "install/dir_copy.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/os_error_texts.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory())
      relative += "/";
    paths.insert(relative);
  }
  return paths;
}

constexpr SourceAfterCopy kBothWays[] = {SourceAfterCopy::Kept, SourceAfterCopy::Removed};

TEST(CopyDirRecursive, LaysTheTreeOverTheTargetKeepingItsOtherFiles) {
  for (const SourceAfterCopy after : kBothWays) {
    SCOPED_TRACE(after == SourceAfterCopy::Kept ? "source kept" : "source removed after");
    TempDir dir;
    write_file(dir / "src/client.exe", "new exe");
    write_file(dir / "src/data/maps/m1.dat", "map one");
    write_file(dir / "src/data/sound.pak", "sound");
    fs::create_directories(dir / "src/empty");
    write_file(dir / "game/client.exe", "an older, longer executable");
    write_file(dir / "game/data/user.cfg", "player settings");
    write_file(dir / "game/screenshots/s1.png", "png");

    const auto result = copy_dir_recursive(dir / "src", dir / "game", after);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    // The source is copied, not moved.
    EXPECT_EQ(read_file(dir / "src/data/sound.pak"), "sound");
    EXPECT_EQ(read_file(dir / "src/client.exe"), "new exe");
    if (after == SourceAfterCopy::Removed)
      fs::remove_all(dir / "src");

    EXPECT_EQ(tree(dir / "game"),
              (std::set<std::string>{"client.exe", "data/", "data/maps/", "data/maps/m1.dat",
                                     "data/sound.pak", "data/user.cfg", "empty/", "screenshots/",
                                     "screenshots/s1.png"}));
    EXPECT_EQ(read_file(dir / "game/client.exe"), "new exe");
    EXPECT_EQ(read_file(dir / "game/data/maps/m1.dat"), "map one");
    EXPECT_EQ(read_file(dir / "game/data/sound.pak"), "sound");
    EXPECT_EQ(read_file(dir / "game/data/user.cfg"), "player settings");
  }
}

TEST(CopyDirRecursive, AnExistingTargetFileIsOverwrittenInPlace) {
  // A file the game folder already has keeps its identity (and any other name
  // it has) whichever way the source is laid over it.
  for (const SourceAfterCopy after : kBothWays) {
    TempDir dir;
    write_file(dir / "src/client.exe", "new exe");
    write_file(dir / "game/client.exe", "old exe");
    fs::create_hard_link(dir / "game/client.exe", dir / "backup.exe");
    ASSERT_TRUE(copy_dir_recursive(dir / "src", dir / "game", after).has_value());
    EXPECT_EQ(read_file(dir / "backup.exe"), "new exe");
    EXPECT_EQ(fs::hard_link_count(dir / "src/client.exe"), 1u);
  }
}

TEST(CopyDirRecursive, AnEmptySourceCreatesOnlyTheTarget) {
  TempDir dir;
  fs::create_directories(dir / "src");
  ASSERT_TRUE(copy_dir_recursive(dir / "src", dir / "a/b/game").has_value());
  EXPECT_TRUE(fs::is_directory(dir / "a/b/game"));
  EXPECT_TRUE(tree(dir / "a/b/game").empty());
}

TEST(CopyDirRecursive, ASymbolicLinkIsCopiedAsTheFileItNames) {
  for (const SourceAfterCopy after : kBothWays) {
    TempDir dir;
    write_file(dir / "real.txt", "real");
    fs::create_directories(dir / "src");
    fs::create_symlink(dir / "real.txt", dir / "src/link.txt");
    ASSERT_TRUE(copy_dir_recursive(dir / "src", dir / "game", after).has_value());
    fs::remove_all(dir / "src");
    EXPECT_EQ(fs::symlink_status(dir / "game/link.txt").type(), fs::file_type::regular);
    EXPECT_EQ(read_file(dir / "game/link.txt"), "real");
  }
}

TEST(CopyDirRecursive, FailuresAreFileErrors) {
  TempDir dir;
  const auto missing = copy_dir_recursive(dir / "absent", dir / "game");
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error().text(), test::file_error_text(test::FileFault::Missing));

  // A file where the copy needs a folder stops it.
  write_file(dir / "src/data/a.txt", "a");
  write_file(dir / "game2/data", "a file, not a folder");
  const auto blocked = copy_dir_recursive(dir / "src", dir / "game2");
  ASSERT_TRUE(blocked.is_error());
  EXPECT_EQ(blocked.error().kind(), LauncherError::Kind::Io);
}

}  // namespace
}  // namespace launcher
