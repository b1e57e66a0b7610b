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
    // Two folders holding one folder each: whatever order the listing gives,
    // an entry of the top level comes right after one two levels down.
    write_file(dir / "src/docs/en/readme.txt", "readme");
    write_file(dir / "src/mods/x/m.dat", "mod");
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
                                     "data/sound.pak", "data/user.cfg", "docs/", "docs/en/",
                                     "docs/en/readme.txt", "empty/", "mods/", "mods/x/",
                                     "mods/x/m.dat", "screenshots/", "screenshots/s1.png"}));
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

// A player moves the game to another disk and leaves a link in its place, or
// links a folder above it or one of its folders: the tree is laid through
// each link, which stays a link.
TEST(CopyDirRecursive, LinksToFoldersOnTheWayAreLaidThrough) {
  const struct {
    const char* name;
    const char* target;
    const char* link;    // leading to "elsewhere"
    const char* landed;  // where data/sound.pak lands
  } cases[] = {
      {"the target a link", "game", "game", "elsewhere/data/sound.pak"},
      {"a folder above the target a link", "games/game", "games", "elsewhere/game/data/sound.pak"},
      {"a folder inside the target a link", "game", "game/data", "elsewhere/sound.pak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "src/client.exe", "new exe");
    write_file(dir / "src/data/sound.pak", "sound");
    fs::create_directories(dir / "elsewhere");
    fs::create_directories((dir / c.link).parent_path());
    fs::create_directory_symlink(dir / "elsewhere", dir / c.link);

    const auto copied = copy_dir_recursive(dir / "src", dir / c.target);
    ASSERT_TRUE(copied.has_value()) << copied.error().text();
    EXPECT_EQ(read_file(dir / c.landed), "sound");
    EXPECT_EQ(read_file(dir / c.target / "client.exe"), "new exe");
    EXPECT_TRUE(fs::is_symlink(dir / c.link));
  }
}

// A link whose folder is gone (a disk not there) or that leads to a file is
// no folder: the copy stops with the system's word for it and makes nothing
// where the link leads.
TEST(CopyDirRecursive, ALinkThatLeadsToNoFolderStopsTheCopy) {
  const struct {
    const char* name;
    void (*prepare)(const fs::path& dir);
    test::FileFault fault;
  } cases[] = {
      {"a link to nothing", [](const fs::path&) {}, test::FileFault::Missing},
      {"a link to a file", [](const fs::path& dir) { write_file(dir / "elsewhere", "a file"); },
       test::FileFault::FolderMadeOverFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "src/client.exe", "new exe");
    c.prepare(dir.path());
    fs::create_directory_symlink(dir / "elsewhere", dir / "game");
    const std::set<std::string> before = tree(dir.path());

    const auto copied = copy_dir_recursive(dir / "src", dir / "game");
    ASSERT_TRUE(copied.is_error());
    EXPECT_EQ(copied.error().text(), test::file_error_text(c.fault));
    EXPECT_EQ(tree(dir.path()), before);
  }
}

// Moving is only for a target whose outcome would be the copy's: nothing there
// yet, or an empty folder. Anything else leaves both sides untouched for the
// copy to do its work.
TEST(MoveIntoEmpty, MovesTheTreeOnlyWhereTheTargetHoldsNothing) {
  struct Case {
    const char* name;
    const char* target;
    void (*prepare)(const fs::path& dir);
    bool moved;
  };
  const Case cases[] = {
      {"target missing", "game", [](const fs::path&) {}, true},
      {"target an empty folder", "game",
       [](const fs::path& dir) { fs::create_directories(dir / "game"); }, true},
      {"target holding a file", "game",
       [](const fs::path& dir) { write_file(dir / "game/user.cfg", "player settings"); }, false},
      {"target holding an empty folder", "game",
       [](const fs::path& dir) { fs::create_directories(dir / "game/screenshots"); }, false},
      {"a file where the target goes", "game",
       [](const fs::path& dir) { write_file(dir / "game", "a file"); }, false},
      {"the target's parent missing", "games/game", [](const fs::path&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "src/client.exe", "new exe");
    write_file(dir / "src/data/sound.pak", "sound");
    fs::create_directories(dir / "src/empty");
    c.prepare(dir.path());
    const std::set<std::string> unpacked = tree(dir / "src");
    const std::set<std::string> before = tree(dir.path());

    const auto moved = move_into_empty(dir / "src", dir / c.target);
    ASSERT_TRUE(moved.has_value()) << moved.error().text();
    EXPECT_EQ(*moved, c.moved);
    if (c.moved) {
      EXPECT_FALSE(fs::exists(dir / "src"));
      EXPECT_EQ(tree(dir / c.target), unpacked);
      EXPECT_EQ(read_file(dir / c.target / "data/sound.pak"), "sound");
    } else {
      EXPECT_EQ(tree(dir.path()), before);
    }
  }
}

TEST(MoveIntoEmpty, ALinkToAnEmptyFolderIsLeftToTheCopy) {
  // The link may put the game on another disk: replacing it would move the
  // game back under the launcher's folder.
  TempDir dir;
  write_file(dir / "src/client.exe", "new exe");
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "game");
  const auto moved = move_into_empty(dir / "src", dir / "game");
  ASSERT_TRUE(moved.has_value()) << moved.error().text();
  EXPECT_FALSE(*moved);
  EXPECT_TRUE(fs::is_symlink(dir / "game"));
  EXPECT_EQ(read_file(dir / "src/client.exe"), "new exe");
}

}  // namespace
}  // namespace launcher
