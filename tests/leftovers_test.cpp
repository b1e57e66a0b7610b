// What killed writers and failed installations leave, and what removes it:
// the temporary names the launcher writes under, and the sweep that the update
// and repair run first.
#include "install/leftovers.hpp"

#include <gtest/gtest.h>

#include "core/config.hpp"
#include "platform/process_presence.hpp"
#include "platform/temporary_name.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::tree_listing;
using test::write_file;

// No system gives a process this number: past Linux's largest process number
// and far past any Windows hands out.
constexpr std::uint64_t kGoneWriter = 2147483644;

std::string temporary_of(const std::string& name, std::uint64_t writer) {
  return "." + name + ".tmp-" + std::to_string(writer) + "-3";
}

TEST(TemporaryNames, OnlyTheLaunchersOwnFormNamesAWriter) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> writer;
  };
  const Case cases[] = {
      {".version.json.tmp-123-4", 123},
      {".a.tmp-1-0", 1},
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
    EXPECT_EQ(platform::temporary_writer(fs::path(c.name)), c.writer);
  }
  const fs::path made = platform::temporary_sibling(fs::path("folder") / "version.json");
  EXPECT_EQ(made.parent_path(), fs::path("folder"));
  EXPECT_EQ(platform::temporary_writer(made.filename()), platform::own_process_id());
}

TEST(RemoveLeftovers, TakesWorkFoldersAndWhatGoneWritersLeftOnly) {
  test::TempDir base;
  LauncherConfig config = default_launcher_config();
  config.gameDirName = "Game";
  config.gameExecutable = "bin\\vorn.exe";
  ASSERT_TRUE(ensure_dirs(base.path(), config).has_value());
  write_file(base / "Game/bin/vorn.exe", "client");

  const std::uint64_t live = platform::own_process_id();
  struct Planted {
    std::string path;
    bool removed;
  };
  const Planted planted[] = {
      {"temp/extract/patch-1.0.1/data/a.pak", true},
      {"temp/extract/patch-1.0.1.client", true},
      {"temp/held-client", true},
      {temporary_of("launcher-config.json", kGoneWriter), true},
      {"Launcher/" + temporary_of("news.cache.json", kGoneWriter), true},
      {"Game/" + temporary_of("version.json", kGoneWriter), true},
      {"Game/bin/" + temporary_of("vorn.exe", kGoneWriter), true},
      {"Game/bin/" + temporary_of("Config.bin", kGoneWriter), true},
      // A writer still running may yet rename its file into place.
      {"Game/" + temporary_of("version.json", live), false},
      // Names of other forms, and folders nothing writes whole into.
      {"Game/.version.json.tmp-x-1", false},
      {"Game/notes.tmp-" + std::to_string(kGoneWriter) + "-1", false},
      {"Game/data/" + temporary_of("map.pak", kGoneWriter), false},
      {"temp/downloads/" + temporary_of("base-client.zip", kGoneWriter), false},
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
}

}  // namespace
}  // namespace launcher
