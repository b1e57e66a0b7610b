// The configuration file and the folder tree, as the first command of every
// start sees them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/writer.hpp"
#include "core/build_settings.hpp"
#include "core/paths.hpp"
#include "core/records/launcher_config.hpp"
#include "core/records/local_version.hpp"
#include "platform/file_ops.hpp"
#include "support/invoke_tool.hpp"
#include "support/os_error_texts.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_invoke;
using test::TempDir;
using test::write_file;

std::string default_config_text() {
  const std::string origin(kContentOrigin);
  return "{\n"
         "  \"gameTitle\": \"Skarnhold\",\n"
         "  \"gameDirName\": \"Game\",\n"
         "  \"gameExecutable\": \"vorn.exe\",\n"
         "  \"manifestUrl\": \"" +
         origin +
         "/game/manifest.json\",\n"
         "  \"contentUrls\": {\n"
         "    \"news\": \"" +
         origin +
         "/game/content/news.json\",\n"
         "    \"events\": \"" +
         origin +
         "/game/content/events.json\",\n"
         "    \"bosses\": \"" +
         origin +
         "/game/content/bosses.json\"\n"
         "  },\n"
         "  \"requestTimeoutMs\": 30000\n"
         "}";
}

// A one-line configuration with the given requestTimeoutMs text, so that the
// reader's column is easy to tell.
std::string config_with_timeout(const std::string& timeout) {
  return R"({"gameTitle":"S","gameDirName":"Game","gameExecutable":"vorn.exe",)"
         R"("manifestUrl":"m","contentUrls":{"news":"n","events":"e","bosses":"b"},)"
         R"("requestTimeoutMs":)" +
         timeout + "}";
}

void write_config(const fs::path& base, const LauncherConfig& config) {
  write_file(base / "launcher-config.json", launcher_config_file_text(config));
}

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename());
  return names;
}

TEST(FirstStart, WritesTheDefaultsAndMakesTheFolderTree) {
  TempDir temp;
  const fs::path base = temp / "launcher";  // not there yet: the command makes it

  const auto run = run_invoke(base, {"get_state"});

  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(read_file(base / "launcher-config.json"), default_config_text());
  // Nothing else, in particular no leftover of the replacing write.
  EXPECT_EQ(entries(base),
            (std::set<std::string>{"Game", "Launcher", "launcher-config.json", "temp"}));
  EXPECT_EQ(entries(base / "temp"), (std::set<std::string>{"downloads", "extract"}));
  EXPECT_EQ(entries(base / "Launcher"), (std::set<std::string>{"logs"}));
  EXPECT_TRUE(fs::is_empty(base / "Game"));
  EXPECT_TRUE(fs::is_empty(base / "Launcher" / "logs"));
}

TEST(FirstStart, TwoCommandsTogetherBothSucceedWithTheSameFile) {
  TempDir temp;
  const auto run = run_invoke(temp.path(), {"get_state", "get_state"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_TRUE(run.reply(1).ok) << run.reply(1).json;
  EXPECT_EQ(read_file(temp / "launcher-config.json"), default_config_text());
  EXPECT_EQ(entries(temp.path()),
            (std::set<std::string>{"Game", "Launcher", "launcher-config.json", "temp"}));
}

struct BadConfigCase {
  const char* name;
  std::string content;
  std::string reply_text;
};

class BadConfig : public testing::TestWithParam<BadConfigCase> {};

TEST_P(BadConfig, FailsTheCommandAndStaysAsItIs) {
  TempDir temp;
  write_file(temp / "launcher-config.json", GetParam().content);

  const auto run = run_invoke(temp.path(), {"get_state"});

  EXPECT_EQ(run.exit_code, 1);
  EXPECT_FALSE(run.reply(0).ok);
  EXPECT_EQ(run.reply(0).json, json::quote(GetParam().reply_text));
  EXPECT_EQ(read_file(temp / "launcher-config.json"), GetParam().content);
  EXPECT_FALSE(fs::exists(temp / "Game"));  // the folders come after the configuration
}

std::string column_after(const std::string& text, const std::string& token) {
  return std::to_string(text.find(token) + token.size());
}

const std::string kNegative = config_with_timeout("-1");
const std::string kFraction = config_with_timeout("1.5");
const std::string kQuoted = config_with_timeout("\"30000\"");
const std::string kNoContentUrls =
    R"({"gameTitle":"S","gameDirName":"Game","gameExecutable":"vorn.exe","manifestUrl":"m",)"
    R"("requestTimeoutMs":1})";

INSTANTIATE_TEST_SUITE_P(
    Faults, BadConfig,
    testing::Values(
        BadConfigCase{"ByteOrderMark", "\xEF\xBB\xBF" + default_config_text(),
                      "Erro JSON: expected value at line 1 column 1"},
        BadConfigCase{"NegativeTimeout", kNegative,
                      "Erro JSON: invalid value: integer `-1`, expected u64 at line 1 column " +
                          column_after(kNegative, "-1")},
        BadConfigCase{"FractionalTimeout", kFraction,
                      "Erro JSON: invalid type: floating point `1.5`, expected u64 at line 1 "
                      "column " +
                          column_after(kFraction, "1.5")},
        BadConfigCase{"TimeoutAsText", kQuoted,
                      "Erro JSON: invalid type: string \"30000\", expected u64 at line 1 column " +
                          column_after(kQuoted, "\"30000\"")},
        BadConfigCase{"WithoutContentUrls", kNoContentUrls,
                      "Erro JSON: missing field `contentUrls` at line 1 column " +
                          std::to_string(kNoContentUrls.size())},
        // Not readable as UTF-8 text (saved as UTF-16): refused, never replaced
        // by the defaults, which would lose the player's settings.
        BadConfigCase{"Utf16", std::string("\xFF\xFE{\0\n\0}\0", 8),
                      "Erro de arquivo: stream did not contain valid UTF-8"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(Config, AMemberItDoesNotKnowIsKeptAndIgnored) {
  TempDir temp;
  const std::string text = R"({"comment":"mine","gameTitle":"S","gameDirName":"Jogo",)"
                           R"("gameExecutable":"vorn.exe","manifestUrl":"m",)"
                           R"("contentUrls":{"news":"n","events":"e","bosses":"b"},)"
                           R"("requestTimeoutMs":1})";
  write_file(temp / "launcher-config.json", text);

  const auto run = run_invoke(temp.path(), {"get_state"});

  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(read_file(temp / "launcher-config.json"), text);
  EXPECT_TRUE(fs::is_directory(temp / "Jogo"));
}

TEST(Config, AFolderInPlaceOfTheFileIsAnErrorAndStays) {
  TempDir temp;
  fs::create_directory(temp / "launcher-config.json");

  const auto run = run_invoke(temp.path(), {"get_state"});

  EXPECT_EQ(run.reply(0).json, json::quote(test::file_error_text(test::FileFault::FolderReadAsFile,
                                                                 test::invoke_tool_system())));
  EXPECT_TRUE(fs::is_directory(temp / "launcher-config.json"));
}

TEST(Folders, TempBeingAFileStopsAfterTheGameFolder) {
  TempDir temp;
  write_file(temp / "temp", "not a folder");

  const auto run = run_invoke(temp.path(), {"get_state"});

  EXPECT_EQ(run.reply(0).json,
            json::quote(test::file_error_text(test::FileFault::FileWhereFolderIsMade,
                                              test::invoke_tool_system())));
  EXPECT_TRUE(fs::is_directory(temp / "Game"));
  EXPECT_FALSE(fs::exists(temp / "Launcher"));
  EXPECT_EQ(read_file(temp / "temp"), "not a folder");
}

// Texts as they would be written on Windows: "\" separates, a drive or a
// leading separator makes the path absolute.
std::string windows_spelling(const fs::path& path) {
  std::string text = path.string();
  for (char& c : text) {
    if (c == '/')
      c = '\\';
  }
  return text;
}

// Whether a system has the place a setting's path text names.
enum class Place {
  Has,       // get_state makes the game folder there and reports the client's folder
  Refused,   // every command refuses the settings before it makes or writes anything
  NotTried,  // a share or drive of no machine the test may write to
};

struct PlaceRow {
  const char* setting;  // "gameDirName" or "gameExecutable"
  // "{e}" stands for the folder "elsewhere" beside the launcher's, written
  // the Windows way and without a drive.
  std::string text;
  // The folder the text names (the game folder, or the client's folder), below
  // the test's own; empty when it has none there.
  std::string place;
  Place on_linux;
  Place on_windows;
  bool extended = false;  // Windows shows the place with the "\\?\" it was given
};

// Linux has no drives, shares or device namespace; Windows has no folder or
// file named like a device or with a stream after a colon. Wine's Z: is the
// host's root.
TEST(Folders, PathSettingsNameAPlaceOfThisSystemOrAreRefused) {
  using enum Place;
  const std::vector<PlaceRow> rows = {
      {"gameDirName", "{e}\\rooted", "elsewhere/rooted", Has, Has},
      {"gameDirName", "Jogos\\Vorn", "launcher/Jogos/Vorn", Has, Has},
      {"gameDirName", "Jogos/Outro\\", "launcher/Jogos/Outro", Has, Has},
      {"gameDirName", "Z:{e}\\drive", "elsewhere/drive", Refused, Has},
      {"gameDirName", "Z:jogo", "launcher/jogo", Refused, Has},
      {"gameDirName", "\\\\?\\Z:{e}\\extended", "elsewhere/extended", Refused, Has, true},
      {"gameDirName", "C:", "", Refused, NotTried},
      {"gameDirName", "\\\\servidor\\jogos\\vorn", "", Refused, NotTried},
      {"gameDirName", "//servidor/jogos", "", Refused, NotTried},
      {"gameDirName", "\\\\.\\COM1", "", Refused, Refused},
      {"gameDirName", "CON", "launcher/CON", Refused, Refused},
      {"gameDirName", "Jogos\\nul.txt", "launcher/Jogos", Refused, Refused},
      {"gameDirName", "Jogos:fluxo", "launcher/Jogos", Refused, Refused},
      // Folders by their short names, as Windows shows them; here no long
      // folder has that short name, so one of that very name is made.
      {"gameDirName", "Vorn~1", "launcher/Vorn~1", Has, Has},
      {"gameDirName", "{e}\\BACKUP~1\\Vorn", "elsewhere/BACKUP~1/Vorn", Has, Has},
      {"gameDirName", "Z:{e}\\PROGRA~1\\Vorn", "elsewhere/PROGRA~1/Vorn", Refused, Has},
      {"gameDirName", "C:\\PROGRA~1\\Vorn", "", Refused, NotTried},
      {"gameDirName", "PROGRA~1\\aux", "launcher/PROGRA~1", Refused, Refused},
      {"gameExecutable", "bin\\vorn.exe", "launcher/Game/bin", Has, Has},
      {"gameExecutable", "Z:{e}\\bin\\vorn.exe", "elsewhere/bin", Refused, Has},
      {"gameExecutable", "\\\\servidor\\jogos\\vorn.exe", "", Refused, NotTried},
      {"gameExecutable", "AUX.exe", "", Refused, Refused},
      {"gameExecutable", "BINARI~1\\vorn.exe", "launcher/Game/BINARI~1", Has, Has},
      // The client keeps its own name: a package installs it under that name.
      {"gameExecutable", "bin\\VORNCL~1.EXE", "", Refused, Refused},
      {"gameExecutable", "", "", Refused, Refused},
      {"gameExecutable", "bin\\..", "", Refused, Refused},
  };
  for (const PlaceRow& row : rows) {
    TempDir temp;
    const fs::path base = temp / "launcher";
    std::string text = row.text;
    if (const auto at = text.find("{e}"); at != std::string::npos)
      text.replace(at, 3, windows_spelling(temp / "elsewhere"));
    SCOPED_TRACE(std::string(row.setting) + " " + text);
    const Place expected = test::invoke_tool_is_windows() ? row.on_windows : row.on_linux;
    if (expected == NotTried)
      continue;
    LauncherConfig config = default_launcher_config();
    config.manifestUrl = "http://127.0.0.1:9/manifest.json";
    (std::string_view(row.setting) == "gameDirName" ? config.gameDirName : config.gameExecutable) =
        text;
    write_config(base, config);
    const fs::path place = row.place.empty() ? fs::path() : temp / row.place;

    if (expected == Has) {
      const auto run = run_invoke(base, {"get_state"});
      ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
      if (std::string_view(row.setting) == "gameDirName") {
        EXPECT_TRUE(fs::is_directory(place));
      }
      const std::string shown = (row.extended ? "\\\\?\\" : "") + test::tool_path_text(place);
      EXPECT_NE(run.reply(0).json.find("\"gameDir\":" + json::quote(shown) + ","),
                std::string::npos)
          << run.reply(0).json;
      continue;
    }
    const auto run = run_invoke(base, {"get_state", "update_game"});
    for (std::size_t call : {0u, 1u}) {
      EXPECT_EQ(run.reply(call).json,
                json::quote("Caminho invalido em " + std::string(row.setting) +
                            " de launcher-config.json: " + text));
    }
    // Only the update's lock, taken before the settings are read.
    std::set<std::string> made = entries(base);
    if (made.erase("Launcher") == 1) {
      EXPECT_EQ(entries(base / "Launcher"), (std::set<std::string>{"busy.lock"}));
    }
    EXPECT_EQ(made, (std::set<std::string>{"launcher-config.json"}));
    if (!place.empty()) {
      EXPECT_FALSE(fs::exists(place));
    }
  }
}

// A folder named by the short name the system gives it is that folder: under
// Wine the long-named folder beside it, whose installed version get_state
// reads; here, where no short names are given, a folder of that very name.
TEST(Folders, AFolderNamedByItsShortNameIsTheFolderItNames) {
  TempDir temp;
  const fs::path base = temp / "launcher";
  const fs::path long_folder = temp / "Pasta Longa do Jogo";
  write_file(long_folder / "version.json",
             local_version_file_text({"9.9.9", "9.9.9", "1700000000", true}));
  LauncherConfig config = default_launcher_config();
  config.manifestUrl = "http://127.0.0.1:9/manifest.json";
  // The name Wine gives that folder (checked by path_parts_test under Wine).
  config.gameDirName = windows_spelling(temp.path()) + "\\PAST~HEU";
  write_config(base, config);

  const auto run = run_invoke(base, {"get_state"});

  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  const bool reached_long_folder = test::invoke_tool_is_windows();
  EXPECT_EQ(run.reply(0).json.find("\"installedVersion\":\"9.9.9\"") != std::string::npos,
            reached_long_folder)
      << run.reply(0).json;
  EXPECT_EQ(fs::is_directory(temp / "PAST~HEU"), !reached_long_folder);
}

TEST(JoinPath, ReadsWindowsTextsAsPathsOfThisSystem) {
  const fs::path base = "/srv/launcher";
  const struct {
    const char* text;
    fs::path expected;
  } cases[] = {
      {"Game", "/srv/launcher/Game"},
      {"a\\b\\c.exe", "/srv/launcher/a/b/c.exe"},
      {"a//b\\\\c", "/srv/launcher/a/b/c"},
      {"..\\up", "/srv/launcher/../up"},
      {"\\abs\\x", "/abs/x"},
      {"/abs/x", "/abs/x"},
      {"C:\\Games\\Vorn", "/Games/Vorn"},
      {"d:/Games", "/Games"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_path(base, c.text), c.expected) << c.text;
  }
}

TEST(ReplaceFile, ReplacesTheWholeFileAndLeavesNothingElse) {
  TempDir temp;
  write_file(temp / "f.json", "a much longer old content");

  ASSERT_TRUE(platform::replace_file(temp / "f.json", "new", temp.path()).has_value());

  EXPECT_EQ(read_file(temp / "f.json"), "new");
  EXPECT_EQ(entries(temp.path()), (std::set<std::string>{"f.json"}));
}

// What two commands on a first start rely on: the second writer of the
// configuration keeps the first one's file. The writers' claims go with them.
TEST(CreateFile, WritesOnlyWhereNoFileIsAndLeavesNothingElse) {
  TempDir temp;
  auto created = platform::create_file(temp / "f.json", "first", temp.path());
  ASSERT_TRUE(created.has_value()) << created.error().text();
  EXPECT_TRUE(created.value());

  created = platform::create_file(temp / "f.json", "second", temp.path());
  ASSERT_TRUE(created.has_value()) << created.error().text();
  EXPECT_FALSE(created.value());

  EXPECT_EQ(read_file(temp / "f.json"), "first");
  EXPECT_EQ(entries(temp.path()), (std::set<std::string>{"f.json"}));
  EXPECT_TRUE(platform::create_file(temp / "missing" / "f.json", "x", temp.path()).is_error());
}

TEST(ReplaceFile, FailsInAMissingFolderWithTheSystemsText) {
  TempDir temp;
  auto written = platform::replace_file(temp / "missing" / "f.json", "x", temp.path());
  ASSERT_TRUE(written.is_error());
  EXPECT_EQ(written.error().text(), "Erro de arquivo: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace launcher
