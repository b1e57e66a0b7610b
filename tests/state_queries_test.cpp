// get_state and get_logs_dir, as the page calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/writer.hpp"
#include "commands/state_queries.hpp"
#include "core/build_settings.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::run_invoke;
using test::TempDir;
using test::write_file;

std::string expected_state(const fs::path& base, const std::string& installed_version) {
  return "{\"baseDir\":" + json::quote(test::tool_path_text(base)) +
         ",\"gameDir\":" + json::quote(test::tool_path_text(base / "Game")) +
         ",\"gameExecutable\":\"vorn.exe\",\"installedVersion\":" + installed_version +
         ",\"gameExists\":false,\"busy\":false,\"manifestUrl\":" +
         json::quote(std::string(kContentOrigin) + "/game/manifest.json") + "}";
}

TEST(GetState, FirstCallInAnEmptyFolder) {
  TempDir base;
  const auto run = run_invoke(base.path(), {"get_state"});
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_TRUE(run.reply(0).ok);
  EXPECT_EQ(run.reply(0).json, expected_state(base.path(), "null"));
  EXPECT_TRUE(fs::exists(base / "launcher-config.json"));
}

TEST(GetState, ReportsTheInstalledVersion) {
  TempDir base;
  write_file(base / "Game" / "version.json",
             "{\n  \"installedVersion\": \"1.0.2\",\n  \"baseVersion\": null,\n"
             "  \"lastUpdateAt\": \"x\",\n  \"installedByLauncher\": true\n}");
  const auto run = run_invoke(base.path(), {"get_state"});
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(run.reply(0).json, expected_state(base.path(), "\"1.0.2\""));
}

TEST(GetState, AnUnreadableVersionFileMeansNoVersion) {
  const struct {
    const char* name;
    void (*arrange)(const TempDir&);
  } cases[] = {
      {"not UTF-8",
       [](const TempDir& base) { write_file(base / "Game" / "version.json", "\xFF\xFE{"); }},
      {"a folder",
       [](const TempDir& base) { fs::create_directories(base / "Game" / "version.json"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    c.arrange(base);
    const auto run = run_invoke(base.path(), {"get_state"});
    ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
    EXPECT_EQ(run.reply(0).json, expected_state(base.path(), "null"));
  }
}

// The start of the JSON string of text: a reply that begins with it begins with text.
std::string quoted_prefix(const std::string& text) {
  std::string quoted = json::quote(text);
  quoted.pop_back();
  return quoted;
}

TEST(GetState, AVersionFileThatIsNoRecordFailsTheCommand) {
  const std::string no_time = R"({"installedVersion":"1.0.0","installedByLauncher":true})";
  const struct {
    const char* name;
    std::string content;
    std::string reply_prefix;  // the whole reply but where the reader's column is not obvious
  } cases[] = {
      {"empty", "", "Erro JSON: EOF while parsing a value at line 1 column 0"},
      {"missing member", no_time,
       "Erro JSON: missing field `lastUpdateAt` at line 1 column " +
           std::to_string(no_time.size())},
      {"short array", R"(["1.0.0"])",
       "Erro JSON: invalid length 1, expected struct LocalVersion with 4 elements at line 1 "
       "column "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    write_file(base / "Game" / "version.json", c.content);
    const auto run = run_invoke(base.path(), {"get_state"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(run.reply(0).ok);
    EXPECT_TRUE(run.reply(0).json.starts_with(quoted_prefix(c.reply_prefix))) << run.reply(0).json;
  }
}

TEST(GetState, ReportsBusyWhileAnUpdateHoldsTheFlag) {
  TempDir base;
  LauncherState state(base.path());
  ASSERT_TRUE(state.busy.with_lock([](bool& busy) { return busy = true; }));
  const auto status = get_state(state);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_TRUE(status.value().busy);
}

TEST(GetLogsDir, NamesTheLogFolderWithoutMakingAnything) {
  TempDir base;
  const auto run = run_invoke(base.path(), {"get_logs_dir"});
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_TRUE(run.reply(0).ok);
  EXPECT_EQ(run.reply(0).json, json::quote(test::tool_path_text(base / "Launcher" / "logs")));
  EXPECT_TRUE(fs::is_empty(base.path()));
}

// The client lookup as the page sees it through get_state, also in a base
// folder past the classic Windows limit, where the search must list the game
// folder and not whatever folder the process is in.
TEST(ClientLookupInState, GameDirAndGameExistsFollowTheLookup) {
  const std::string deep = std::string(140, 'p') + "/" + std::string(140, 'q');
  const struct {
    const char* name;
    std::string base_below;  // the base folder, below a temporary folder
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string game_dir;  // below the base
    bool exists;
  } cases[] = {
      {"nested", "", {"Game/bin/x64/VORN.EXE"}, {}, "Game/bin/x64", true},
      {"too deep", "", {"Game/a/b/c/d/e/vorn.exe"}, {}, "Game", false},
      {"folder in place", "", {"Game/a/vorn.exe"}, {"Game/vorn.exe"}, "Game", true},
      {"nested in a deep base", deep, {"Game/bin/x64/VORN.EXE"}, {}, "Game/bin/x64", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const fs::path base = c.base_below.empty() ? temp.path() : temp / c.base_below;
    for (const auto& file : c.files)
      write_file(base / file, "");
    for (const auto& folder : c.folders)
      fs::create_directories(base / folder);

    const auto run = run_invoke(base, {"get_state"});

    ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
    const std::string& reply = run.reply(0).json;
    EXPECT_NE(
        reply.find("\"gameDir\":" + json::quote(test::tool_path_text(base / c.game_dir)) + ","),
        std::string::npos)
        << reply;
    EXPECT_NE(reply.find("\"gameExecutable\":\"vorn.exe\","), std::string::npos) << reply;
    EXPECT_NE(reply.find(std::string("\"gameExists\":") + (c.exists ? "true" : "false")),
              std::string::npos)
        << reply;
  }
}

}  // namespace
}  // namespace launcher
