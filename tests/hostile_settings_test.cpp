// Settings a player, a broken tool or a hostile hand could write, against
// update_game end to end (launcher-invoke and a loopback content server): the
// update never moves, writes or removes a file outside the game folder, the
// downloads folder and the work folder, whatever the settings name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/json/writer.hpp"
#include "core/paths.hpp"
#include "core/records/launcher_config.hpp"
#include "core/records/local_version.hpp"
#include "support/content_server.hpp"
#include "support/invoke_tool.hpp"
#include "support/os_error_texts.hpp"
#include "support/temp_dir.hpp"

namespace launcher::test {
namespace {

namespace fs = std::filesystem;

// A client name of these tests' own: an update ends every process named like
// the client on the machine.
constexpr const char* kClient = "hostilclient.exe";

// The listing without what an update writes whatever it installs: the
// version record's time, the downloaded archives, the log.
TreeListing without_incidentals(TreeListing entries) {
  std::erase_if(entries, [](const auto& entry) {
    const std::string& path = entry.first;
    return path == "launcher/Game/version.json" || path.starts_with("launcher/temp/downloads") ||
           path.starts_with("launcher/Launcher");
  });
  return entries;
}

struct Row {
  const char* label;
  // gameExecutable, with {root} and {base} standing for those folders.
  std::string game_executable;
  bool relative_base = false;
  // Run before the update: what makes a step fail.
  void (*prepare)(const fs::path& base) = nullptr;
  // Each update's reply. Whatever they are, the work area is left empty.
  std::vector<std::string> replies;
};

std::string fill(std::string text, const fs::path& root, const fs::path& base) {
  const std::vector<std::pair<std::string, std::string>> values = {{"{root}", root.string()},
                                                                   {"{base}", base.string()}};
  for (const auto& [mark, value] : values) {
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
      text.replace(at, mark.size(), value);
  }
  return text;
}

TEST(HostileSettings, UpdatesTouchNothingOutsideTheirFoldersAndLeaveNothingBesideTheWork) {
  const std::string ok = "ok";
  const std::vector<Row> rows = {
      {"absolute path of a file outside the launcher folder",
       "{root}/outside/hostilclient.exe",
       false,
       nullptr,
       {ok, ok}},
      {"absolute path of the game folder's own client",
       "{base}/Game/hostilclient.exe",
       false,
       nullptr,
       {ok, ok}},
      {"absolute path of the game folder's own client, launcher folder given relative",
       "{base}/Game/hostilclient.exe",
       true,
       nullptr,
       {ok, ok}},
      {"a way up from the work folder to a file of the launcher folder",
       "..\\..\\..\\hostilclient.exe",
       false,
       nullptr,
       {ok, ok}},
      // The unpacked tree cannot be laid: a folder stands where the package
      // has a file. The failed installation takes its work folder away, the
      // held client with it, and the game folder keeps its client.
      {"a step after the client was held aside fails",
       kClient,
       false,
       [](const fs::path& base) {
         fs::remove(base / "Game/data/common.pak");
         fs::create_directories(base / "Game/data/common.pak");
       },
       {json::quote(file_error_text(FileFault::FileLaidOverFolder, invoke_tool_system())),
        json::quote(file_error_text(FileFault::FileLaidOverFolder, invoke_tool_system()))}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ContentServer server;
    const PackageRef base_client =
        server.publish_package("base", "1.0.0", {{kClient, "client 1.0.0"}});
    const PackageRef patch = server.publish_package(
        "p1", "1.0.1", {{kClient, "client 1.0.1"}, {"data/common.pak", "common 1.0.1"}});
    server.publish_manifest(base_client, {patch});

    TempDir root;
    const fs::path base = root / "launcher";
    write_file(root / "outside/hostilclient.exe", "the player's own file");
    write_file(base / "hostilclient.exe", "a file of the launcher folder");
    write_file(base / "Game" / kClient, "client 1.0.0");
    write_file(base / "Game/data/common.pak", "common 1.0.0");
    write_file(base / "Game/version.json",
               local_version_file_text({"1.0.0", "1.0.0", "1700000000", true}));
    LauncherConfig config = default_launcher_config();
    config.manifestUrl = server.manifest_url();
    config.gameExecutable = fill(row.game_executable, root.path(), base);
    write_file(config_file(base), launcher_config_file_text(config));
    if (row.prepare != nullptr)
      row.prepare(base);
    const TreeListing before = tree_listing(root.path());

    const fs::path given_base = row.relative_base ? fs::relative(base, fs::current_path()) : base;
    for (const std::string& expected : row.replies) {
      const InvokeRun run = run_invoke(given_base, {"update_game"});
      ASSERT_TRUE(run.reply(0).answered) << run.error_output;
      if (expected == ok)
        EXPECT_TRUE(run.reply(0).ok) << run.reply(0).json;
      else
        EXPECT_EQ(run.reply(0).json, expected);
    }

    TreeListing expected = without_incidentals(before);
    expected["launcher/temp"] = "<dir>";
    expected["launcher/temp/extract"] = "<dir>";
    if (row.prepare == nullptr) {
      expected["launcher/Game/hostilclient.exe"] = "client 1.0.1";
      expected["launcher/Game/data/common.pak"] = "common 1.0.1";
    }
    EXPECT_EQ(without_incidentals(tree_listing(root.path())), expected);
  }
}

}  // namespace
}  // namespace launcher::test
