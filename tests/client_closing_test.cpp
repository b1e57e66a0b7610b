/*
 * Checks which process names are listed for closing, how they are ended in turn, and what is
 * reported and logged around that. list_client_processes turns a config and an optional own name
 * into an ordered list, kill_processes works through such a list, and close_running_client is run
 * as a whole with an event sink and a log below a temporary base. Two test doubles replace the
 * system and the page, so no real process is touched.
 */
#include "install/client_closing.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "core/records/launcher_config.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

using Names = std::vector<std::string>;

struct ListCase {
  std::string game_executable;
  // The name to leave out of the list; nullopt leaves nothing out.
  std::optional<std::string> own_name;
  Names expected;
};

TEST(ListClientProcesses, CandidatesInOrderWithoutDuplicatesOrOwnName) {
  // "bin\VORN.EXE" shows the steps: the last path part VORN.EXE comes first, the fixed vorn.exe is
  // dropped as the same name in another case, and Config.exe follows. The first spelling wins.
  // Input without a usable file name, such as "C:" or blanks, leaves just the two fixed names.
  const ListCase cases[] = {
      {"vorn.exe", std::nullopt, {"vorn.exe", "Config.exe"}},
      {"bin\\VORN.EXE", std::nullopt, {"VORN.EXE", "Config.exe"}},
      {"Client\\other.exe ", std::nullopt, {"other.exe", "vorn.exe", "Config.exe"}},
      {"Client/other.exe", std::nullopt, {"other.exe", "vorn.exe", "Config.exe"}},
      {"", std::nullopt, {"vorn.exe", "Config.exe"}},
      {"bin\\..", std::nullopt, {"vorn.exe", "Config.exe"}},
      {"bin\\game.exe\\", std::nullopt, {"game.exe", "vorn.exe", "Config.exe"}},
      {"C:", std::nullopt, {"vorn.exe", "Config.exe"}},
      {"\\", std::nullopt, {"vorn.exe", "Config.exe"}},
      {"   ", std::nullopt, {"vorn.exe", "Config.exe"}},
      {"vorn.exe", std::string("config.exe"), {"vorn.exe"}},
      {"skarnhold.exe", std::string("skarnhold.exe"), {"vorn.exe", "Config.exe"}},
      // Only ASCII letters fold: a non-ASCII capital is another name.
      {"\xC3\x89.exe", std::string("\xC3\xA9.exe"), {"\xC3\x89.exe", "vorn.exe", "Config.exe"}},
  };
  for (const ListCase& c : cases) {
    LauncherConfig config = default_launcher_config();
    config.gameExecutable = c.game_executable;
    EXPECT_EQ(list_client_processes(config, c.own_name), c.expected)
        << "gameExecutable \"" << c.game_executable << "\"";
  }
}

// Answers are used up from the front whatever name is asked for, so a test must queue at least one
// per expected call: front() on an empty vector is undefined.
class ScriptedProcesses final : public platform::ProcessControl {
 public:
  // Filled before the answer is taken, so a name whose kill fails is listed too.
  std::vector<std::string> asked;
  std::vector<Result<bool>> answers;

  Result<void> spawn_detached(const std::filesystem::path&, const std::filesystem::path&) override {
    return {};
  }
  Result<void> open_url(const std::string&) override { return {}; }
  Result<bool> kill_processes_named(const std::string& name) override {
    asked.push_back(name);
    Result<bool> answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

class RecordingEvents final : public AppHandle {
 public:
  std::vector<std::string> payloads;
  void emit(std::string_view, std::string payload) override { payloads.push_back(payload); }
};

TEST(KillProcesses, ClosedWhenAnyNameEndedAndStopsAtTheFirstFailure) {
  ScriptedProcesses processes;
  processes.answers = {false, true};
  EXPECT_TRUE(kill_processes(processes, {"vorn.exe", "Config.exe"}).value());

  ScriptedProcesses failing;
  // The queued true would be reached if the loop went on after the error; the asked list proves it
  // did not.
  failing.answers = {LauncherError::io("No such file or directory (os error 2)"), true};
  auto result = kill_processes(failing, {"vorn.exe", "Config.exe"});
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(result.error().text(),
            "Falha ao executar taskkill para vorn.exe: No such file or directory (os error 2)");
  EXPECT_EQ(failing.asked, Names{"vorn.exe"});

  // Nothing is queued, so an empty list has to return without asking.
  ScriptedProcesses none;
  EXPECT_FALSE(kill_processes(none, {}).value());
}

TEST(CloseRunningClient, LogsAndPausesOnlyWhenSomethingWasClosed) {
  test::TempDir base;
  const LauncherConfig config = default_launcher_config();
  const auto log = base / "Launcher/logs/launcher.log";

  ScriptedProcesses idle;
  // The default config yields two names, hence two answers.
  idle.answers = {false, false};
  RecordingEvents events;
  ASSERT_TRUE(close_running_client(events, base.path(), config, idle).has_value());
  EXPECT_EQ(
      events.payloads,
      Names{
          R"({"kind":"prepare","message":"Fechando cliente aberto","current":0,"total":0,"percent":0})"});
  EXPECT_FALSE(std::filesystem::exists(log));

  ScriptedProcesses busy;
  busy.answers = {true, false};
  ASSERT_TRUE(close_running_client(events, base.path(), config, busy).has_value());
  const std::string line = test::read_file(log);
  EXPECT_TRUE(line.ends_with("] Processos do cliente finalizados antes da atualizacao.\n")) << line;
}

TEST(CloseRunningClient, UnwritableLogFailsAfterTheProcessesEnded) {
  test::TempDir base;
  // A regular file at this path keeps the log folder from being created, which makes the log write
  // fail.
  test::write_file(base / "Launcher/logs", "a file where the log folder should be");
  ScriptedProcesses busy;
  busy.answers = {true, false};
  RecordingEvents events;
  auto result = close_running_client(events, base.path(), default_launcher_config(), busy);
  ASSERT_TRUE(result.is_error());
  EXPECT_TRUE(result.error().text().starts_with("Erro de arquivo: ")) << result.error().text();
  // Both names were asked, so the log is written after the whole list is done.
  EXPECT_EQ(busy.asked.size(), 2u);
}

}  // namespace
}  // namespace launcher
