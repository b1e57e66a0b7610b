// What killed writers and failed installations leave, and what removes it:
// the temporary names the launcher writes under, the claims that make them
// the launcher's, and the sweep that the update and repair run first.
#include "install/leftovers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/config.hpp"
#include "core/paths.hpp"
#include "platform/path_text.hpp"
#include "platform/process_presence.hpp"
#include "platform/temporary_name.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::tree_listing;
using test::write_file;

TEST(TemporaryNames, OnlyTheLaunchersOwnFormNamesAClaim) {
  struct Case {
    const char* name;
    std::optional<const char*> claim;
  };
  const Case cases[] = {
      {".version.json.tmp-123-4", "writing-123-4"},
      {".a.tmp-1-0", "writing-1-0"},
      {"version.json.tmp-1-2", std::nullopt},
      {".tmp-1-2", std::nullopt},
      {".x.tmp-1-", std::nullopt},
      {".x.tmp--1", std::nullopt},
      {".x.tmp-12a-3", std::nullopt},
      {".x.tmp-5", std::nullopt},
      {".vorn.exe.partial", std::nullopt},
      {".x.tmp-99999999999999999999-1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<fs::path> claim = platform::claim_of_temporary(fs::path(c.name));
    EXPECT_EQ(claim, c.claim ? std::optional<fs::path>(*c.claim) : std::nullopt);
    if (claim) {
      EXPECT_TRUE(platform::is_claim_name(*claim));
    }
  }
  for (const char* name :
       {"writing-1", "writing--1", "writing-1-2-3", "xwriting-1-2", "writing-1-2x"})
    EXPECT_FALSE(platform::is_claim_name(fs::path(name))) << name;
}

// The claim is there, held, from before the temporary file can be made until
// the write is over; two writers never share a name.
TEST(TemporaryNames, AClaimNamesItsFileAndGoesWithItsWriter) {
  test::TempDir claims;
  const fs::path target = fs::path("folder") / "version.json";
  std::optional<platform::TemporaryClaim> first =
      platform::TemporaryClaim::take(claims.path(), target);
  const platform::TemporaryClaim second = platform::TemporaryClaim::take(claims.path(), target);
  EXPECT_NE(first->temporary(), second.temporary());
  EXPECT_EQ(first->temporary().parent_path(), fs::path("folder"));
  const std::optional<fs::path> claim = platform::claim_of_temporary(first->temporary().filename());
  ASSERT_TRUE(claim);
  EXPECT_TRUE(claim->native().starts_with(
      fs::path("writing-" + std::to_string(platform::own_process_id()) + "-").native()));
  EXPECT_TRUE(fs::exists(claims.path() / *claim));
  EXPECT_FALSE(platform::RecordLock::try_take(claims.path() / *claim).value());

  first.reset();
  EXPECT_FALSE(fs::exists(claims.path() / *claim));
  EXPECT_EQ(tree_listing(claims.path()).size(), 1u);
}

// The sweep table: what the sweep removes and what it must keep, in every
// place the launcher writes whole and one it does not own.
TEST(RemoveLeftovers, TakesWhatGoneWritersLeftAndNothingElse) {
  test::TempDir base;
  test::TempDir outside;
  LauncherConfig config = default_launcher_config();
  config.gameDirName = "Game";
  config.gameExecutable = "bin\\vorn.exe";
  ASSERT_TRUE(ensure_dirs(base.path(), config).has_value());
  write_file(base / "Game/bin/vorn.exe", "client");

  // A writer killed mid-way leaves its claim held by no one. This one had the
  // sweeper's own process number: a launcher often gets the same number at
  // every start in a container.
  const std::string gone = std::to_string(platform::own_process_id()) + "-4611686018427387903";
  const auto of_gone = [&gone](const std::string& name) { return "." + name + ".tmp-" + gone; };
  // A writer still at work holds its claim.
  const platform::TemporaryClaim live =
      platform::TemporaryClaim::take(claims_dir(base.path()), base / "Game/version.json");
  const std::string live_temporary =
      "Game/" + platform::path_to_display_text(live.temporary().filename());
  write_file(base / live_temporary, "half");

  struct Planted {
    std::string path;
    bool removed;
  };
  const Planted planted[] = {
      {"temp/writing-" + gone, true},
      {"temp/extract/patch-1.0.1/data/a.pak", true},
      {"temp/extract/patch-1.0.1.client", true},
      {"temp/held-client", true},
      {of_gone("launcher-config.json"), true},
      {"Launcher/" + of_gone("news.cache.json"), true},
      {"Game/" + of_gone("version.json"), true},
      {"Game/bin/" + of_gone("vorn.exe"), true},
      {"Game/bin/" + of_gone("Config.bin"), true},
      // Nothing below the places written whole, nor in the downloads.
      {"Game/data/" + of_gone("map.pak"), false},
      {"temp/downloads/" + of_gone("base-client.zip"), false},
      // Named like the launcher's, claimed by no one: a package's files and a
      // player's, wherever they lie.
      {"Game/.settings.tmp-999999-1", false},
      {"Game/.version.json.tmp-999999-12345", false},
      {"Game/bin/.vorn.exe.tmp-2147483644-3", false},
      {".notes.tmp-999999-0", false},
      {"Launcher/.news.cache.json.tmp-2147483644-1", false},
      {"Game/.version.json.tmp-x-1", false},
  };
  for (const Planted& p : planted)
    write_file(base / p.path, "left");
  test::TreeListing expected = tree_listing(base.path());
  for (const Planted& p : planted) {
    if (p.removed)
      expected.erase(p.path);
  }
  expected.erase("temp/extract/patch-1.0.1");
  expected.erase("temp/extract/patch-1.0.1/data");

  const Result<void> swept = remove_leftovers(base.path(), config);
  ASSERT_TRUE(swept.has_value()) << swept.error().text();
  EXPECT_EQ(tree_listing(base.path()), expected);

  // A client outside the base folder: its folder is the player's as much as
  // the launcher's.
  config.gameExecutable = platform::path_to_display_text(outside / "vorn.exe");
  write_file(outside / "vorn.exe", "client");
  write_file(outside / ".notes.tmp-999999-0", "the player's");
  write_file(outside / of_gone("Config.bin"), "left");
  write_file(base / ("temp/writing-" + gone), "");
  const Result<void> outside_swept = remove_leftovers(base.path(), config);
  ASSERT_TRUE(outside_swept.has_value()) << outside_swept.error().text();
  EXPECT_EQ(tree_listing(outside.path()),
            (test::TreeListing{{".notes.tmp-999999-0", "the player's"}, {"vorn.exe", "client"}}));
  EXPECT_EQ(tree_listing(base.path()), expected);
}

// A work folder is removed with the links inside it, never with what they
// name: a package may hold a link, and a link may name the player's folders.
TEST(RemoveLeftovers, RemovesLinksInAWorkFolderNeverWhatTheyName) {
  test::TempDir base;
  test::TempDir outside;
  const LauncherConfig config = default_launcher_config();
  ASSERT_TRUE(ensure_dirs(base.path(), config).has_value());
  write_file(outside / "saves/slot1.sav", "save");
  write_file(outside / "notes.txt", "notes");
  const fs::path work = extract_dir(base.path()) / "patch-1.0.1";
  fs::create_directories(work / "data");
  fs::create_directory_symlink(outside / "saves", work / "saves");
  fs::create_directory_symlink(outside.path(), work / "data/up");
  fs::create_symlink(outside / "notes.txt", work / "notes.txt");
  const test::TreeListing before = tree_listing(outside.path());

  const Result<void> swept = remove_leftovers(base.path(), config);
  ASSERT_TRUE(swept.has_value()) << swept.error().text();
  EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
  EXPECT_EQ(tree_listing(outside.path()), before);
}

}  // namespace
}  // namespace launcher
