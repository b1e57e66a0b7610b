// Packages and leftovers that stress the folder trees of an installation, end
// to end through launcher-invoke: paths past the classic Windows limit, trees
// deeper than the open-file limit, and what killed or failed runs leave.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "core/records/local_version.hpp"
#include "support/content_server.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_dir.hpp"

namespace launcher::test {
namespace {

namespace fs = std::filesystem;

// No system gives a process this number: past Linux's largest process number
// and far past any Windows hands out.
constexpr const char* kGoneWriter = "2147483644";

std::string deep_path(int levels, const std::string& leaf) {
  std::string path;
  for (int i = 0; i < levels; ++i)
    path += "d/";
  return path + leaf;
}

// The open-file limit of this process, and so of the tool it starts, lowered
// for one scope.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t files) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = files;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

class UpdateTrees : public ::testing::Test {
 protected:
  void SetUp() override { server.write_launcher_config(base.path()); }

  InvokeRun update() { return run_invoke(base.path(), {"update_game"}); }
  std::string version() {
    auto record = parse_local_version(read_file(base / "Game/version.json"));
    return record.has_value() ? record->installedVersion : "";
  }

  ContentServer server;
  TempDir base;
};

// The work folder's paths are longer than the game folder's, so both sides of
// the copy pass the limit; later updates and a repair lay over the same paths.
TEST_F(UpdateTrees, PathsPastTheClassicWindowsLimitInstallAndStayUpdatable) {
  const std::string folders =
      "data/" + std::string(90, 'a') + "/" + std::string(90, 'b') + "/" + std::string(90, 'c');
  const std::string entry = folders + "/map.pak";
  ASSERT_GT((base / ("Game/" + entry)).string().size(), 300u);
  const PackageRef base_client =
      server.publish_package("base", "1.0.0", {{"vorn.exe", "client"}, {entry, "map 1.0.0"}});
  const PackageRef patch = server.publish_package(
      "p1", "1.0.1", {{entry, "map 1.0.1"}, {folders + "/new.pak", "new in 1.0.1"}});

  server.publish_manifest(base_client, {});
  InvokeRun run = update();
  ASSERT_EQ(run.exit_code, 0) << run.reply(0).json << run.error_output;
  EXPECT_EQ(read_file(base / ("Game/" + entry)), "map 1.0.0");

  server.publish_manifest(base_client, {patch});
  run = update();
  ASSERT_EQ(run.exit_code, 0) << run.reply(0).json << run.error_output;
  EXPECT_EQ(read_file(base / ("Game/" + entry)), "map 1.0.1");
  EXPECT_EQ(read_file(base / ("Game/" + folders + "/new.pak")), "new in 1.0.1");
  EXPECT_EQ(version(), "1.0.1");

  run = run_invoke(base.path(), {"repair_game"});
  ASSERT_EQ(run.reply(0).json, "\"base-package\"") << run.error_output;
  EXPECT_EQ(read_file(base / ("Game/" + entry)), "map 1.0.0");
  EXPECT_TRUE(fs::is_empty(base / "temp/extract"));
}

// Where the system's own limit remains (a name longer than any folder entry
// may be), the package is refused naming the entry, before the game folder
// changes; a sound package installs afterwards.
TEST_F(UpdateTrees, ANameTheSystemCannotGiveIsRefusedNamingItsEntry) {
  const std::string entry = "data/" + std::string(300, 'n') + ".pak";
  const PackageRef refused =
      server.publish_package("bad", "1.0.0", {{"vorn.exe", "client"}, {entry, "x"}});
  server.publish_manifest(refused, {});
  write_file(base / "Game/screenshots/shot.png", "player's");
  const TreeListing before = tree_listing(base / "Game");

  InvokeRun run = update();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.reply(0).json, "\"Entrada insegura no zip: " + entry + "\"");
  EXPECT_EQ(tree_listing(base / "Game"), before);
  EXPECT_TRUE(fs::is_empty(base / "temp/extract"));

  server.publish_manifest(server.publish_package("good", "1.0.0", {{"vorn.exe", "client"}}), {});
  run = update();
  ASSERT_EQ(run.exit_code, 0) << run.reply(0).json;
  EXPECT_EQ(read_file(base / "Game/vorn.exe"), "client");
}

// A tree deeper than the number of files the launcher may hold open: a stale
// work folder that deep is removed, the package installs, and so does the next.
TEST_F(UpdateTrees, ATreeDeeperThanTheOpenFileLimitInstallsAndKeepsLaterUpdatesFree) {
  constexpr int kLevels = 200;
  write_file(base / ("temp/extract/base-client/" + deep_path(kLevels, "stale.pak")), "stale");
  const PackageRef base_client = server.publish_package(
      "base", "1.0.0", {{"vorn.exe", "client"}, {deep_path(kLevels, "deep.pak"), "deep 1.0.0"}});
  const PackageRef patch =
      server.publish_package("p1", "1.0.1", {{deep_path(kLevels, "deep.pak"), "deep 1.0.1"}});
  server.publish_manifest(base_client, {patch});

  InvokeRun run;
  {
    const OpenFileLimit limit(kLevels / 2);
    run = update();
  }
  ASSERT_EQ(run.exit_code, 0) << run.reply(0).json << run.error_output;
  EXPECT_EQ(read_file(base / ("Game/" + deep_path(kLevels, "deep.pak"))), "deep 1.0.1");
  EXPECT_FALSE(fs::exists(base / ("Game/" + deep_path(kLevels, "stale.pak"))));
  EXPECT_EQ(version(), "1.0.1");
  EXPECT_TRUE(fs::is_empty(base / "temp/extract"));
}

class UpdateLeftovers : public UpdateTrees {};

// A failed installation takes its work folder with it; the next update, with
// nothing to install, removes what killed runs left and nothing else.
TEST_F(UpdateLeftovers, TheNextUpdateRemovesExactlyWhatGoneRunsLeft) {
  const PackageRef base_client = server.publish_package("base", "1.0.0", {{"vorn.exe", "c"}});
  const PackageRef unsafe =
      server.publish_package("p1", "1.0.1", {{"ok.pak", "ok"}, {"../evil.dll", "evil"}});
  server.publish_manifest(base_client, {unsafe});
  write_file(base / "Game/vorn.exe", "c");
  write_file(base / "Game/version.json",
             local_version_file_text({"1.0.0", std::string("1.0.0"), "1", true}));

  InvokeRun run = update();
  EXPECT_EQ(run.reply(0).json, "\"Entrada insegura no zip: ../evil.dll\"");
  EXPECT_TRUE(fs::is_empty(base / "temp/extract"));
  EXPECT_TRUE(fs::exists(base / "temp/downloads/patch-1.0.1.zip"));

  server.publish_manifest(base_client, {});
  struct Planted {
    std::string path;
    bool removed;
  };
  std::vector<Planted> planted = {
      {"temp/extract/base-client/data/a.pak", true},
      {"temp/held-client", true},
      {".launcher-config.json.tmp-" + std::string(kGoneWriter) + "-0", true},
      {"Launcher/.news.cache.json.tmp-" + std::string(kGoneWriter) + "-1", true},
      {"Game/.version.json.tmp-" + std::string(kGoneWriter) + "-2", true},
      {"Game/.vorn.exe.tmp-" + std::string(kGoneWriter) + "-3", true},
      {"Game/.version.json.tmp-x-1", false},
      {"Game/data/.map.pak.tmp-" + std::string(kGoneWriter) + "-4", false},
  };
  // A live process of the tool's own system: this test's, when that is Linux.
  if (!invoke_tool_is_windows())
    planted.push_back({"Game/.Config.bin.tmp-" + std::to_string(::getpid()) + "-0", false});
  for (const Planted& p : planted)
    write_file(base / p.path, "left");
  TreeListing expected = tree_listing(base.path());
  for (const Planted& p : planted) {
    if (p.removed)
      expected.erase(p.path);
  }
  expected.erase("temp/extract/base-client");
  expected.erase("temp/extract/base-client/data");

  run = update();
  ASSERT_EQ(run.exit_code, 0) << run.reply(0).json;
  TreeListing after = tree_listing(base.path());
  after.erase("Launcher/logs");  // made by every run
  expected.erase("Launcher/logs");
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace launcher::test
