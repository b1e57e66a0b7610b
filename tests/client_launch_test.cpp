// play_game and open_client_config with real programs started in real folders.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "client/client_launch.hpp"
#include "platform/os_error.hpp"
#include "support/fake_process_control.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

bool wait_for_file(const fs::path& path) {
  return test::wait_for_file(path, std::chrono::seconds(10));
}

// A process that has ended but was not yet reaped by its parent keeps its /proc entry, with state
// Z after the bracketed name, as in "123 (sleep) Z". Testing for the entry alone would count it as
// running.
bool is_running(pid_t pid) {
  const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
  return fs::exists(stat) && read_file(stat).find(") Z") == std::string::npos;
}

// A base directory whose client is "client-<pid>.exe" in "Game" (other suites
// close every "vorn.exe" on the machine), and a folder where started programs
// report where they ran.
class ClientLaunch : public testing::Test {
 protected:
  // state_ is already constructed when this runs, so the tests count on the config being read when
  // a command is called, not when the state is built.
  void SetUp() override {
    write_file(base() / "launcher-config.json",
               R"({"gameTitle": "Skarnhold", "gameDirName": "Game", "gameExecutable": ")" +
                   client_name_ +
                   R"(", "manifestUrl": "http://127.0.0.1:9/manifest.json", "contentUrls": )"
                   R"({"news": "", "events": "", "bosses": ""}, "requestTimeoutMs": 1000})");
  }

  fs::path base() const { return dir_ / "launcher"; }
  fs::path game() const { return base() / "Game"; }
  fs::path log_file() const { return base() / "Launcher" / "logs" / "launcher.log"; }
  // A log that was never created reads as empty, so tests can check that a line is absent without
  // caring whether the file exists.
  std::string log() const { return fs::exists(log_file()) ? read_file(log_file()) : ""; }

  // A program that records its working folder and the path it was started by,
  // then stays. It leaves its own name at once: "Config.exe" is closed by name
  // elsewhere too.
  void install_program(const fs::path& path) {
    const fs::path out = dir_ / "out";
    // In the inner shell $0 is the path the script was started by and $1 the report folder. Each
    // exec keeps the process id, so the $$ written here is also the id of the final sleep. The pid
    // file is written last and under a temporary name, then renamed: once it appears it is
    // complete, and cwd and name are complete too.
    write_file(path,
               "#!/bin/sh\nexec /bin/sh -c 'pwd > \"$1/cwd\"; echo \"$0\" > \"$1/name\"; "
               "echo $$ > \"$1/pid.tmp\"; mv \"$1/pid.tmp\" \"$1/pid\"; "
               "exec sleep 300' \"$0\" '" +
                   out.string() + "'\n");
    fs::permissions(path, fs::perms::owner_all);
    // Shell redirections create files but no folders, so this one must exist before the program
    // starts.
    fs::create_directories(out);
  }
  // Waits for the started program's report; it is ended when the test ends.
  pid_t started_pid() {
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and need a void
    // function.
    EXPECT_TRUE(wait_for_file(dir_ / "out" / "pid"));
    started_ = static_cast<pid_t>(std::stol(read_file(dir_ / "out" / "pid")));
    return started_;
  }
  // Call started_pid() first; it waits for the file written last. The text ends with the newline
  // from pwd.
  std::string started_cwd() { return read_file(dir_ / "out" / "cwd"); }

  void TearDown() override {
    // Zero means no program was recorded. kill(0, ...) would signal the whole process group, this
    // test program included.
    if (started_ > 0)
      kill(started_, SIGKILL);
  }

  // Members are initialised in the order declared, and state_ calls base(), which reads dir_, so
  // dir_ has to stay above it.
  test::TempDir dir_;
  const std::string client_name_ = "client-" + std::to_string(getpid()) + ".exe";
  LauncherState state_{base()};
  pid_t started_ = 0;
};

TEST_F(ClientLaunch, PlayWithoutClientStartsNothing) {
  test::FakeProcessControl processes;
  auto result = play_game(state_, processes);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "Cliente nao instalado. Atualize ou repare os arquivos primeiro.");
  EXPECT_TRUE(processes.spawns.empty());
  EXPECT_EQ(log(), "");
}

TEST_F(ClientLaunch, PlayStartsTheClientInItsOwnFolderAndLogsItsPath) {
  // The config names just the file, so the client has to be found two folders down, and that
  // folder, not Game, must become the working folder.
  const fs::path client = game() / "bin" / "x64" / client_name_;
  install_program(client);

  auto result = play_game(state_, platform::system_process_control());
  ASSERT_TRUE(result) << result.error().text();

  const pid_t pid = started_pid();
  EXPECT_EQ(started_cwd(), (game() / "bin" / "x64").string() + "\n");
  EXPECT_TRUE(is_running(pid));
  EXPECT_NE(log().find("] Jogo iniciado: " + client.string() + "\n"), std::string::npos) << log();
}

TEST_F(ClientLaunch, PlayReportsAStartThatFails) {
  const fs::path client = game() / client_name_;
  write_file(client, "not a program");
  // With no execute bit set, Linux refuses the start with error 13, permission denied, even for
  // root.
  fs::permissions(client, fs::perms::owner_read | fs::perms::owner_write);

  auto result = play_game(state_, platform::system_process_control());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "Falha ao iniciar " + client.string() + ": " + platform::os_error_text(13));
  EXPECT_EQ(log().find("Jogo iniciado"), std::string::npos);
}

TEST_F(ClientLaunch, PlayStartsTheClientEvenWhenTheLogCannotBeWritten) {
  install_program(game() / client_name_);
  fs::create_directories(log_file());  // a folder where the log file should be

  auto result = play_game(state_, platform::system_process_control());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text().rfind("Erro de arquivo: ", 0), 0u) << result.error().text();
  // The start comes before the log write, so an error here does not mean that nothing runs.
  // started_pid() also records the id for TearDown; without it the sleep would outlive the test.
  EXPECT_TRUE(is_running(started_pid()));
}

TEST_F(ClientLaunch, ConfigToolTwoLevelsDownRunsInTheClientFolder) {
  // No client is installed here, so the client folder falls back to Game. The tool is found below
  // it, in other capitals, yet runs in Game and not in its own folder.
  install_program(game() / "tools" / "setup" / "CONFIG.EXE");

  auto result = open_client_config(state_, platform::system_process_control());
  ASSERT_TRUE(result) << result.error().text();

  // Called for its wait and for the cleanup in TearDown; the id itself is not needed.
  started_pid();
  EXPECT_EQ(started_cwd(), game().string() + "\n");
  EXPECT_EQ(read_file(dir_ / "out" / "name"),
            (game() / "tools" / "setup" / "CONFIG.EXE").string() + "\n");
  EXPECT_NE(log().find("] Config.exe iniciado: " +
                       (game() / "tools" / "setup" / "CONFIG.EXE").string() + "\n"),
            std::string::npos)
      << log();
}

TEST_F(ClientLaunch, ConfigToolMissingOrFailing) {
  test::FakeProcessControl processes;
  auto missing = open_client_config(state_, processes);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "Config.exe nao encontrado em " + (game() / "Config.exe").string() + ".");
  EXPECT_TRUE(processes.spawns.empty());

  // The client's own folder decides where the tool is looked for and run.
  write_file(game() / "bin" / client_name_, "");
  // Empty files are enough, since the fake control starts nothing.
  write_file(game() / "bin" / "Config.exe", "");
  processes.fail_with = LauncherError::message(platform::os_error_text(13));
  auto failed = open_client_config(state_, processes);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Falha ao abrir Config.exe: " + platform::os_error_text(13));
  // The fake records a spawn even when it is set to fail, so program and folder can still be
  // checked.
  ASSERT_EQ(processes.spawns.size(), 1u);
  EXPECT_EQ(processes.spawns[0].program, game() / "bin" / "Config.exe");
  EXPECT_EQ(processes.spawns[0].working_dir, game() / "bin");
  EXPECT_EQ(log().find("Config.exe iniciado"), std::string::npos);
}

}  // namespace
}  // namespace launcher
