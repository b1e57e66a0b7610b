// Packages and leftovers that stress the folder trees of an installation, end
// to end through launcher-invoke: paths past the classic Windows limit, trees
// deeper than the open-file limit, game folders reached through links, and
// what killed or failed runs leave.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json/writer.hpp"
#include "core/paths.hpp"
#include "core/records/launcher_config.hpp"
#include "core/records/local_version.hpp"
#include "platform/record_lock.hpp"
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
  // A configuration in folder with a client name of the test's own: an
  // update ends every process on the machine named like its client.
  void write_config(const fs::path& folder, const std::string& game_dir_name,
                    const std::string& executable) {
    LauncherConfig config = default_launcher_config();
    config.manifestUrl = server.manifest_url();
    config.gameDirName = game_dir_name;
    config.gameExecutable = executable;
    write_file(config_file(folder), launcher_config_file_text(config));
  }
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

// A base folder past the classic Windows limit: every command finds its files
// there, the client that only the search finds included, and a read-only
// settings file is still refused rather than replaced.
TEST_F(UpdateTrees, EveryCommandWorksInABaseFolderPastTheClassicLimit) {
  const fs::path deep = base / std::string(140, 'p') / std::string(140, 'q');
  ASSERT_GT(tool_path_text(deep / "Game").size(), 280u);
  write_config(deep, "Game", "deeptree.exe");
  const PackageRef base_client = server.publish_package(
      "base", "1.0.0", {{"bin/deeptree.exe", "client"}, {"data/a.pak", "a 1.0.0"}});
  const std::string repaired = server.publish_file("repair/b.pak", "b 1.0.0");
  server.http().route(
      "/game/repair-index.json",
      HttpResponse::json(R"({"schemaVersion":1,"gameVersion":"1.0.0","files":[)"
                         R"({"path":"data/new/b.pak","sha256":")" +
                         sha256_hex("b 1.0.0") + R"(","url":)" + json::quote(repaired) + "}]}"));
  server.publish_manifest(base_client, {}, server.url("/game/repair-index.json"), "1.0.0");

  InvokeRun run = run_invoke(deep, {"update_game"});
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json << run.error_output;
  EXPECT_EQ(read_file(deep / "Game/bin/deeptree.exe"), "client");

  run = run_invoke(deep, {"get_state"});
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  const std::string& state = run.reply(0).json;
  EXPECT_NE(state.find("\"gameDir\":" + json::quote(tool_path_text(deep / "Game/bin")) + ","),
            std::string::npos)
      << state;
  EXPECT_NE(state.find("\"gameExists\":true"), std::string::npos) << state;

  run = run_invoke(deep, {"repair_game"});
  ASSERT_EQ(run.reply(0).json, "\"repair-index\"") << run.error_output;
  EXPECT_EQ(read_file(deep / "Game/data/new/b.pak"), "b 1.0.0");

  // The settings live beside the client the search found.
  write_file(deep / "Game/bin/postprocess.ini", "[Performance]\nFPSCap=60\n");
  fs::permissions(deep / "Game/bin/postprocess.ini", fs::perms::owner_write,
                  fs::perm_options::remove);
  const std::string save = invoke_call("save_settings", R"({"settings":{"fpsCap":120}})");
  run = run_invoke(deep, {save});
  EXPECT_EQ(run.reply(0).json,
            json::quote(file_error_text(FileFault::ReadOnlyWritten, invoke_tool_system())));
  EXPECT_EQ(read_file(deep / "Game/bin/postprocess.ini"), "[Performance]\nFPSCap=60\n");
  fs::permissions(deep / "Game/bin/postprocess.ini", fs::perms::owner_write, fs::perm_options::add);
  run = run_invoke(deep, {save});
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(read_file(deep / "Game/bin/postprocess.ini"), "[Performance]\nFPSCap=120\n");
  run = run_invoke(deep, {"get_settings"});
  EXPECT_NE(run.reply(0).json.find("\"fpsCap\":120"), std::string::npos) << run.reply(0).json;
}

// A player moves the game to another disk and leaves a link in its place, or
// links a folder above it: updates, repairs and the state all go through the
// link, which stays a link, and the files land where it leads.
TEST_F(UpdateTrees, AGameFolderReachedThroughALinkInstallsUpdatesAndRepairs) {
  const struct {
    const char* name;
    const char* game_dir_name;  // as the configuration names it
    const char* link;           // below the base folder, leading to the other disk
    const char* game_there;     // where the game folder is on the other disk
  } cases[] = {
      {"the game folder a link", "Game", "Game", ""},
      {"a folder above it a link", "Jogos\\Vorn", "Jogos", "Vorn"},
  };
  const PackageRef base_client = server.publish_package(
      "base", "1.0.0", {{"linkgame.exe", "client"}, {"data/a.pak", "a 1.0.0"}});
  const PackageRef patch = server.publish_package(
      "p1", "1.0.1", {{"data/a.pak", "a 1.0.1"}, {"data/new/b.pak", "b 1.0.1"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir launcher;
    TempDir other_disk;
    write_config(launcher.path(), c.game_dir_name, "linkgame.exe");
    fs::create_directory_symlink(other_disk.path(), launcher / c.link);
    const fs::path game = other_disk / c.game_there;

    server.publish_manifest(base_client, {});
    InvokeRun run = run_invoke(launcher.path(), {"update_game"});
    ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json << run.error_output;
    EXPECT_EQ(read_file(game / "linkgame.exe"), "client");

    server.publish_manifest(base_client, {patch});
    run = run_invoke(launcher.path(), {"update_game"});
    ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
    EXPECT_EQ(read_file(game / "data/a.pak"), "a 1.0.1");
    EXPECT_EQ(read_file(game / "data/new/b.pak"), "b 1.0.1");

    write_file(game / "data/a.pak", "damaged");
    run = run_invoke(launcher.path(), {"repair_game", "get_state"});
    EXPECT_EQ(run.reply(0).json, "\"base-package\"") << run.error_output;
    EXPECT_EQ(read_file(game / "data/a.pak"), "a 1.0.0");
    EXPECT_NE(run.reply(1).json.find("\"gameExists\":true"), std::string::npos)
        << run.reply(1).json;
    EXPECT_TRUE(fs::is_symlink(launcher / c.link));
  }
}

// A link whose folder is gone (the other disk not there) is no folder: the
// state and the update stop with the system's "not found" wherever the link
// stands, and nothing is made where it leads; a link to a file stops them as
// the file itself would. Wine shows a link that leads nowhere to no call but
// the one that makes a folder.
TEST_F(UpdateTrees, AGameFolderLinkThatLeadsToNoFolderStopsTheCommands) {
  const struct {
    const char* name;
    const char* game_dir_name;
    const char* link;      // below the base folder
    const char* leads_to;  // below the base folder: nothing, or a file
    std::vector<std::string> calls;
    FileFault fault;
  } cases[] = {
      {"the game folder to nothing",
       "Game",
       "Game",
       "gone",
       {"get_state", "update_game"},
       FileFault::Missing},
      {"a folder above it to nothing",
       "Jogos\\Vorn",
       "Jogos",
       "gone",
       {"get_state", "update_game"},
       FileFault::Missing},
      {"a folder inside it to nothing",
       "Game",
       "Game/data",
       "gone",
       {"update_game"},
       FileFault::Missing},
      {"the game folder to a file",
       "Game",
       "Game",
       "notes.txt",
       {"get_state", "update_game"},
       FileFault::FolderMadeOverFile},
  };
  server.publish_manifest(
      server.publish_package("base", "1.0.0", {{"linkgame.exe", "client"}, {"data/a.pak", "a"}}),
      {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir launcher;
    write_config(launcher.path(), c.game_dir_name, "linkgame.exe");
    write_file(launcher / "notes.txt", "notes");
    fs::create_directories((launcher / c.link).parent_path());
    fs::create_directory_symlink(launcher / c.leads_to, launcher / c.link);

    const InvokeRun run = run_invoke(launcher.path(), c.calls);
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      EXPECT_EQ(run.reply(i).json, json::quote(file_error_text(c.fault, invoke_tool_system())))
          << c.calls[i] << run.error_output;
    }
    EXPECT_FALSE(fs::exists(launcher / "gone"));
    EXPECT_EQ(read_file(launcher / "notes.txt"), "notes");
    EXPECT_TRUE(fs::is_symlink(launcher / c.link));
  }
}

class UpdateLeftovers : public UpdateTrees {
 protected:
  // The files of the game folder, version.json aside.
  TreeListing game_files() {
    TreeListing files = tree_listing(base / "Game");
    files.erase("version.json");
    return files;
  }
};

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
  // A killed writer's claim is held by no one, whoever has its process number
  // now: this test's, a live process.
  const std::string gone = std::to_string(::getpid()) + "-4611686018427387903";
  const auto of_gone = [&gone](const std::string& name) { return "." + name + ".tmp-" + gone; };
  struct Planted {
    std::string path;
    bool removed;
  };
  std::vector<Planted> planted = {
      {"temp/extract/base-client/data/a.pak", true},
      {"temp/held-client", true},
      {"temp/writing-" + gone, true},
      {of_gone("launcher-config.json"), true},
      {"Launcher/" + of_gone("news.cache.json"), true},
      {"Game/" + of_gone("version.json"), true},
      {"Game/" + of_gone("vorn.exe"), true},
      {"Game/data/" + of_gone("map.pak"), false},
      // Named like the launcher's temporary files, claimed by no one.
      {".launcher-config.json.tmp-" + std::string(kGoneWriter) + "-0", false},
      {"Game/.version.json.tmp-" + std::string(kGoneWriter) + "-2", false},
      {"Game/.version.json.tmp-x-1", false},
  };
  // A writer at work holds its claim, whichever system it runs on.
  const std::string live = std::to_string(::getpid()) + "-17";
  planted.push_back({"temp/writing-" + live, false});
  planted.push_back({"Game/.Config.bin.tmp-" + live, false});
  for (const Planted& p : planted)
    write_file(base / p.path, "left");
  const std::optional<platform::RecordLock> live_claim =
      platform::RecordLock::try_take(base / ("temp/writing-" + live)).release_value();
  ASSERT_TRUE(live_claim);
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

// A package may ship any name, those of the launcher's temporary files among
// them: the game folder holds exactly the package at every update.
TEST_F(UpdateLeftovers, APackageFileNamedLikeATemporaryOneSurvivesEveryUpdate) {
  const FileTree files = {
      {"vorn.exe", "client"},
      {".settings.tmp-999999-1", "the package's"},
      {".version.json.tmp-999999-12345", "the package's too"},
      {".vorn.exe.tmp-" + std::to_string(::getpid()) + "-0", "and this"},
  };
  const PackageRef base_client = server.publish_package("base", "1.0.0", files);
  server.publish_manifest(base_client, {});
  TreeListing expected = files;

  for (int round = 0; round < 2; ++round) {
    const InvokeRun run = update();
    ASSERT_EQ(run.exit_code, 0) << run.reply(0).json;
    EXPECT_EQ(game_files(), expected) << "update " << round + 1;
  }
  const PackageRef patch = server.publish_package("p1", "1.0.1", {{"data.pak", "1.0.1"}});
  server.publish_manifest(base_client, {patch});
  expected["data.pak"] = "1.0.1";
  const InvokeRun run = update();
  ASSERT_EQ(run.exit_code, 0) << run.reply(0).json;
  EXPECT_EQ(game_files(), expected);
  EXPECT_EQ(version(), "1.0.1");
}

// The base folder is often the player's downloads or desktop, and a client
// named by an absolute path lies wherever the player put it: the sweep takes
// nothing there that the launcher cannot show is its own.
TEST_F(UpdateLeftovers, NothingOutsideTheLaunchersOwnFilesIsRemoved) {
  TempDir outside;
  LauncherConfig config = parse_launcher_config(read_file(config_file(base.path()))).value();
  config.gameExecutable = tool_path_text(outside / "vorn.exe");
  write_file(config_file(base.path()), launcher_config_file_text(config));
  write_file(outside / "vorn.exe", "client");
  write_file(outside / ".notes.tmp-999999-0", "the player's");
  write_file(outside / ".Config.bin.tmp-999999-0", "the player's too");
  write_file(base / ".notes.tmp-999999-0", "the player's");
  write_file(base / "Game/version.json",
             local_version_file_text({"1.0.0", std::string("1.0.0"), "1", true}));
  const PackageRef base_client = server.publish_package("base", "1.0.0", {{"vorn.exe", "c"}});
  server.publish_manifest(base_client, {});
  const TreeListing before = tree_listing(outside.path());

  const InvokeRun run = update();
  ASSERT_EQ(run.exit_code, 0) << run.reply(0).json;
  EXPECT_EQ(tree_listing(outside.path()), before);
  EXPECT_EQ(read_file(base / ".notes.tmp-999999-0"), "the player's");
}

}  // namespace
}  // namespace launcher::test
