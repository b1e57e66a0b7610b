// The Windows launcher-invoke.exe with real Windows processes under Wine: the
// client and its child ended before an update (never the launcher itself),
// the client and its configuration tool started in their folder, a file that
// a running program holds open during an update, links handed to Wine's
// browser, and the launcher's own update by installer and by msiexec.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json/writer.hpp"
#include "core/paths.hpp"
#include "core/records/launcher_config.hpp"
#include "support/content_server.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace launcher::test {
namespace {

namespace fs = std::filesystem;

fs::path stay_running_exe() {
  return windows_build_folder() / "tests/windows/stay_running.exe";
}

// Runs the launcher's replacement step: install_launcher_update.exe PACKAGE EXECUTABLE.
fs::path replacement_step_exe() {
  return windows_build_folder() / "tests/windows/install_launcher_update.exe";
}

// Wine starts a program in seconds, more under load.
bool wait_for_file(const fs::path& path) {
  return test::wait_for_file(path, std::chrono::seconds(60));
}

// Waits for a program the test started under Wine to leave its marker; one
// that has ended instead is told at once, with how it ended.
::testing::AssertionResult wait_for_marker(pid_t program, const fs::path& marker) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(marker)) {
    int status = 0;
    if (waitpid(program, &status, WNOHANG) == program) {
      return ::testing::AssertionFailure()
             << marker.filename() << " never came: the program "
             << (WIFEXITED(status) ? "ended with " + std::to_string(WEXITSTATUS(status))
                                   : "was ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (std::chrono::steady_clock::now() > deadline)
      return ::testing::AssertionFailure() << marker.filename() << " not there after 60 s";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::testing::AssertionSuccess();
}

// A process's command line as the host keeps it (its arguments, each ended
// by a zero byte); empty once it has gone.
std::string command_line_of(pid_t pid) {
  std::ifstream in(fs::path("/proc") / std::to_string(pid) / "cmdline", std::ios::binary);
  std::ostringstream text;
  if (in)
    text << in.rdbuf();
  return text.str();
}

// The host processes whose command line holds any of texts.
std::vector<pid_t> processes_naming(const std::vector<std::string>& texts) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const std::string command = command_line_of(pid);
    if (std::any_of(texts.begin(), texts.end(), [&command](const std::string& text) {
          return command.find(text) != std::string::npos;
        })) {
      found.push_back(pid);
    }
  }
  return found;
}

// The host processes whose command line names something in folder: Wine
// keeps a program's command line as it was given, by either spelling.
std::vector<pid_t> processes_of(const fs::path& folder) {
  return processes_naming({folder.string(), tool_path_text(folder)});
}

// Ends what a test started and is still running, so that no program outlives it.
void end_processes_of(const fs::path& folder) {
  for (const pid_t pid : processes_of(folder))
    ::kill(pid, SIGKILL);
}

// Starts a Windows program under Wine in its own folder, as a child of the test.
pid_t start_under_wine(const std::vector<std::string>& arguments) {
  std::vector<std::string> texts = wine_command(arguments.at(0));
  texts.insert(texts.end(), arguments.begin() + 1, arguments.end());
  std::vector<std::string> environment;
  const auto settings = wine_environment();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& setting : settings)
      replaced = replaced || text.starts_with(setting.first + "=");
    if (!replaced)
      environment.push_back(text);
  }
  for (const auto& [name, value] : settings)
    environment.push_back(name + "=" + value);
  std::vector<char*> argv;
  for (std::string& text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& text : environment)
    envp.push_back(text.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
    return -1;
  return pid;
}

// Runs a Windows program under Wine to its end: its exit code, or -1.
int run_under_wine(const std::vector<std::string>& arguments) {
  const pid_t pid = start_under_wine(arguments);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Runs a host program (found on PATH) to its end: its exit code, or -1.
int run_program(const std::vector<std::string>& arguments) {
  std::vector<std::string> texts = arguments;
  std::vector<char*> argv;
  for (std::string& text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int status = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

class WindowsProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(invoke_tool_is_windows()) << "SKARNHOLD_WINDOWS_BUILD names no Windows build";
    base_client = server.publish_package(
        "base", "1.0.0", {{"vorn.exe", "client 1.0.0"}, {"data/common.pak", "common 1.0.0"}});
    patch = server.publish_package(
        "p1", "1.0.1", {{"data/common.pak", "common 1.0.1"}, {"data/new.pak", "new 1.0.1"}});
    server.publish_manifest(base_client, {patch});
    server.write_launcher_config(base.path());
  }
  void TearDown() override {
    end_processes_of(base.path());
    end_processes_of(elsewhere.path());
  }

  ContentServer server;
  TempDir base;
  TempDir elsewhere;
  PackageRef base_client, patch;
};

// A client with a child of its own is ended with the child before the files
// change and the log says so; a launcher configured with its own name as the
// client's is not ended, and replies. The client and that launcher have names
// of the test's own: an update anywhere on the machine ends every process
// named like the client, the launchers of other tests under Wine included.
TEST_F(WindowsProcesses, AnUpdateEndsTheClientAndItsChildButNeverTheLauncher) {
  fs::copy_file(stay_running_exe(), elsewhere / "wineclient.exe");
  fs::copy_file(stay_running_exe(), elsewhere / "child.exe");
  const pid_t client = start_under_wine({(elsewhere / "wineclient.exe").string()});
  ASSERT_GT(client, 0);
  ASSERT_TRUE(wait_for_marker(client, elsewhere / "wineclient.exe.ran"));
  ASSERT_TRUE(wait_for_marker(client, elsewhere / "child.exe.ran"));

  const fs::path own_launcher = elsewhere / "selfnamed-invoke.exe";
  fs::copy_file(windows_build_folder() / "tools/launcher-invoke.exe", own_launcher);
  const struct {
    const char* game_executable;
    bool ends_the_client;
  } cases[] = {{"SelfNamed-Invoke.exe", false}, {"wineclient.exe", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game_executable);
    LauncherConfig config = default_launcher_config();
    config.manifestUrl = server.manifest_url();
    config.gameExecutable = c.game_executable;
    write_file(config_file(base.path()), launcher_config_file_text(config));
    fs::remove_all(base / "Game");

    const InvokeRun run = run_invoke(base.path(), {"update_game"}, {.windows_tool = own_launcher});
    ASSERT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_TRUE(run.reply(0).ok) << run.reply(0).json;
    EXPECT_EQ(read_file(base / "Game/data/common.pak"), "common 1.0.1");
    const fs::path log = base / "Launcher/logs/launcher.log";
    const bool logged =
        fs::exists(log) &&
        read_file(log).find("] Processos do cliente finalizados antes da atualizacao.\n") !=
            std::string::npos;
    EXPECT_EQ(logged, c.ends_the_client);
    if (!c.ends_the_client) {
      int status = 0;
      EXPECT_EQ(waitpid(client, &status, WNOHANG), 0) << "the client ended";
    }
  }
  int status = 0;
  EXPECT_EQ(waitpid(client, &status, 0), client);
  for (const pid_t left : processes_of(elsewhere.path()))
    ADD_FAILURE() << "still running: " << command_line_of(left);
}

// The client and the configuration tool start in the client's folder.
TEST_F(WindowsProcesses, PlayAndTheConfigurationToolStartInTheClientsFolder) {
  const struct {
    const char* call;
    const char* program;  // below Game
  } cases[] = {{"play_game", "vorn.exe"}, {"open_client_config", "tools/Config.exe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    fs::create_directories((base / "Game" / c.program).parent_path());
    fs::copy_file(stay_running_exe(), base / "Game" / c.program,
                  fs::copy_options::overwrite_existing);
    const InvokeRun run = run_invoke(base.path(), {c.call});
    ASSERT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_TRUE(run.reply(0).ok) << run.reply(0).json;
    const fs::path ran = base / "Game" / (std::string(c.program) + ".ran");
    ASSERT_TRUE(wait_for_file(ran));
    // The marker is written once whole; wait for its text.
    std::string folder;
    for (int i = 0; i < 500 && folder.empty(); ++i) {
      folder = read_file(ran);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(folder, tool_path_text(base / "Game"));
    end_processes_of(base.path());
  }
}

// A client deeper than the classic limit starts all the same, in its folder:
// no start takes a working folder that deep, so the program gets the short
// form of its folder and of its own path, which names the same files.
TEST_F(WindowsProcesses, PlayAndTheConfigurationToolStartFromABaseFolderPastTheClassicLimit) {
  const fs::path deep = base / std::string(140, 'p') / std::string(140, 'q');
  // A client name of this test's own, and one that is its own short name, so
  // that the program's marker keeps it.
  LauncherConfig config = default_launcher_config();
  config.manifestUrl = server.manifest_url();
  config.gameExecutable = "deepplay.exe";
  write_file(config_file(deep), launcher_config_file_text(config));
  const struct {
    const char* call;
    const char* program;  // below Game
    const char* logged;
  } cases[] = {{"play_game", "deepplay.exe", "] Jogo iniciado: "},
               {"open_client_config", "tools/Config.exe", "] Config.exe iniciado: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const fs::path program = deep / "Game" / c.program;
    ASSERT_GT(tool_path_text(program).size(), 300u);
    fs::create_directories(program.parent_path());
    fs::copy_file(stay_running_exe(), program, fs::copy_options::overwrite_existing);

    const InvokeRun run = run_invoke(deep, {c.call});
    EXPECT_EQ(run.reply(0).json, "null") << run.error_output;
    const fs::path ran = program.string() + ".ran";
    ASSERT_TRUE(wait_for_file(ran));
    std::string folder;
    for (int i = 0; i < 500 && folder.empty(); ++i) {
      folder = read_file(ran);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    end_processes_of(deep);
    for (const pid_t left : processes_naming({folder}))
      ::kill(left, SIGKILL);
    EXPECT_LT(folder.size(), 260u) << folder;
    EXPECT_TRUE(folder.ends_with("\\Game")) << folder;
    EXPECT_NE(read_file(deep / "Launcher/logs/launcher.log")
                  .find(c.logged + tool_path_text(program) + "\n"),
              std::string::npos);
  }
}

// The marker a program started in folder leaves ("<own path>.ran"), once it
// holds its text: the program's working folder. A program started by its
// short path names its marker by its short name, which the test does not
// know, so any marker in folder will do; empty when none came.
std::string wait_for_any_marker(const fs::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".ran")
        continue;
      if (std::string text = read_file(entry.path()); !text.empty())
        return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// A client deeper than the classic limit runs under its short (8.3) name, the
// only name the system lists it by: the update still finds it by its own
// name, in any letters, and ends it before it replaces it; the configuration
// tool the same.
TEST_F(WindowsProcesses, AnUpdateEndsAClientStartedPastTheClassicLimit) {
  const fs::path deep = base / std::string(140, 'p') / std::string(140, 'q');
  // Names of this test's own, long enough to get a short name of another
  // form: an update ends every process on the machine named like its client.
  const PackageRef replacing = server.publish_package(
      "p1", "1.0.1",
      {{"deep-running-client.exe", "client 1.0.1"}, {"tools/Config.exe", "config 1.0.1"}});
  server.publish_manifest(base_client, {replacing});
  const struct {
    const char* name;
    const char* game_executable;
    const char* call;
    const char* program;  // below Game
  } cases[] = {
      {"the client", "deep-running-client.exe", "play_game", "deep-running-client.exe"},
      {"the client named in other letters", "Deep-Running-Client.EXE", "play_game",
       "deep-running-client.exe"},
      {"the configuration tool", "deep-running-client.exe", "open_client_config",
       "tools/Config.exe"},
  };
  const auto configure = [&](const char* game_dir_name, const char* game_executable) {
    LauncherConfig config = default_launcher_config();
    config.manifestUrl = server.manifest_url();
    config.gameDirName = game_dir_name;
    config.gameExecutable = game_executable;
    write_file(config_file(deep), launcher_config_file_text(config));
  };
  // A program of another name started the same way, whose short name has
  // the same form: no update ends it.
  configure("Outro", "deep-running-other.exe");
  fs::create_directories(deep / "Outro");
  fs::copy_file(stay_running_exe(), deep / "Outro/deep-running-other.exe");
  ASSERT_EQ(run_invoke(deep, {"play_game"}).reply(0).json, "null");
  const std::string other = wait_for_any_marker(deep / "Outro");
  ASSERT_FALSE(other.empty()) << "the other program never ran";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configure("Game", c.game_executable);
    fs::remove_all(deep / "Game");
    fs::remove_all(deep / "Launcher/logs");
    for (const char* program : {"deep-running-client.exe", "tools/Config.exe"}) {
      fs::create_directories((deep / "Game" / program).parent_path());
      fs::copy_file(stay_running_exe(), deep / "Game" / program);
    }
    ASSERT_GT(tool_path_text(deep / "Game" / c.program).size(), 300u);

    ASSERT_EQ(run_invoke(deep, {c.call}).reply(0).json, "null");
    // The program's working folder, in the short form it was started by,
    // which its command line holds.
    const std::string folder = wait_for_any_marker((deep / "Game" / c.program).parent_path());
    ASSERT_FALSE(folder.empty()) << "the program never ran";
    ASSERT_FALSE(processes_naming({folder}).empty());

    const InvokeRun run = run_invoke(deep, {"update_game"});
    EXPECT_TRUE(run.reply(0).ok) << run.reply(0).json << run.error_output;
    // Not compared as texts: a program left in place would fill the report.
    EXPECT_TRUE(read_file(deep / "Game/deep-running-client.exe") == "client 1.0.1");
    EXPECT_TRUE(read_file(deep / "Game/tools/Config.exe") == "config 1.0.1");
    EXPECT_NE(read_file(deep / "Launcher/logs/launcher.log")
                  .find("] Processos do cliente finalizados antes da atualizacao.\n"),
              std::string::npos);
    // Ended, as the host sees it too, within a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!processes_naming({folder}).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const pid_t left : processes_naming({folder})) {
      ADD_FAILURE() << "still running: " << command_line_of(left);
      ::kill(left, SIGKILL);
    }
  }
  const std::vector<pid_t> others = processes_naming({other});
  EXPECT_FALSE(others.empty()) << "the other program was ended";
  for (const pid_t left : others)
    ::kill(left, SIGKILL);
}

// A client that is no program fails in the system's words, which name it
// where they have a place for its name: never a placeholder.
TEST_F(WindowsProcesses, AClientThatIsNoProgramFailsNamingIt) {
  write_file(base / "Game/vorn.exe", "not a program");
  const InvokeRun run = run_invoke(base.path(), {"play_game"});
  ASSERT_TRUE(run.reply(0).answered) << run.error_output;
  EXPECT_EQ(run.reply(0).json,
            json::quote("Falha ao iniciar " + tool_path_text(base / "Game/vorn.exe") +
                        ": Bad EXE format for vorn.exe. (os error 193)"));
}

// A file held open by a running program cannot be replaced: the update fails
// with the system's sharing-violation error and keeps the installed version;
// once the file is free the same update goes through.
TEST_F(WindowsProcesses, AFileHeldOpenFailsTheUpdateWithTheSharingViolation) {
  server.publish_manifest(base_client, {});
  ASSERT_TRUE(run_invoke(base.path(), {"update_game"}).reply(0).ok);
  server.publish_manifest(base_client, {patch});
  const std::string recorded = read_file(base / "Game/version.json");

  fs::copy_file(stay_running_exe(), elsewhere / "holder.exe");
  const pid_t holder = start_under_wine({(elsewhere / "holder.exe").string(), "--hold",
                                         tool_path_text(base / "Game/data/common.pak"),
                                         tool_path_text(elsewhere / "held")});
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(wait_for_file(elsewhere / "held"));

  const InvokeRun run = run_invoke(base.path(), {"update_game"});
  EXPECT_FALSE(run.reply(0).ok);
  EXPECT_EQ(run.reply(0).json, json::quote("Erro de arquivo: Sharing violation. (os error 32)"));
  EXPECT_EQ(read_file(base / "Game/version.json"), recorded);
  EXPECT_EQ(read_file(base / "Game/vorn.exe"), "client 1.0.0");

  ::kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  const InvokeRun again = run_invoke(base.path(), {"update_game"});
  EXPECT_TRUE(again.reply(0).ok) << again.reply(0).json;
  EXPECT_EQ(read_file(base / "Game/data/common.pak"), "common 1.0.1");
  EXPECT_EQ(read_file(base / "Game/data/new.pak"), "new 1.0.1");
}

// The launcher's update: the verified installer starts in passive mode, by
// its full path even with spaces in it, and the launcher ends with 0; an
// installer that cannot be started comes back as the system's error and the
// launcher stays.
TEST(LauncherUpdate, StartsTheInstallerInPassiveModeAndEnds) {
  ASSERT_TRUE(invoke_tool_is_windows()) << "SKARNHOLD_WINDOWS_BUILD names no Windows build";
  TempDir temp;
  const fs::path folder = temp / "Launcher com espaco";
  fs::create_directories(folder);
  const fs::path package = folder / "skarnhold-update.exe";
  fs::copy_file(windows_build_folder() / "tests/windows/record_arguments.exe", package);
  const auto run_step = [&](const fs::path& staged) {
    return run_under_wine({replacement_step_exe().string(), tool_path_text(staged),
                           tool_path_text(folder / "skarnhold.exe")});
  };

  EXPECT_EQ(run_step(package), 0);
  ASSERT_TRUE(wait_for_file(folder / "skarnhold-update.exe.args"));
  EXPECT_EQ(read_file(folder / "skarnhold-update.exe.args"),
            "\"" + tool_path_text(package) + "\" /passive");

  EXPECT_EQ(run_step(folder / "missing-update.exe"), 1);
  end_processes_of(temp.path());
}

// The product the test package installs, removed from the prefix before (what
// an interrupted run left) and after the test.
class InstalledMarkerProduct {
 public:
  InstalledMarkerProduct() { remove(); }
  ~InstalledMarkerProduct() { remove(); }
  InstalledMarkerProduct(const InstalledMarkerProduct&) = delete;
  InstalledMarkerProduct& operator=(const InstalledMarkerProduct&) = delete;

 private:
  static void remove() {
    run_under_wine({"msiexec", "/x", "{5B0C7E0A-3F5D-4C1B-9E77-2D6A8E4F1A01}", "/qn"});
  }
};

// One argument a string, as a process's command line holds them.
std::vector<std::string> arguments_of(const std::string& command_line) {
  std::vector<std::string> arguments;
  std::istringstream in(command_line);
  for (std::string argument; std::getline(in, argument, '\0');)
    arguments.push_back(argument);
  while (!arguments.empty() && arguments.back().empty())
    arguments.pop_back();
  return arguments;
}

// A Windows Installer package as the update: the launcher starts Wine's
// msiexec on the staged package in passive mode and ends with 0, and msiexec
// installs the package's file.
TEST(LauncherUpdate, AnMsiPackageIsInstalledByMsiexecInPassiveMode) {
  ASSERT_TRUE(invoke_tool_is_windows()) << "SKARNHOLD_WINDOWS_BUILD names no Windows build";
  TempDir temp;
  const fs::path folder = temp / "Launcher com espaco";
  const fs::path installed = temp / "installed";
  const fs::path package = folder / "skarnhold-update.msi";
  fs::create_directories(folder);
  write_file(temp / "marker.txt", "instalado pelo pacote\n");
  // wixl finds a file to pack by a path relative to its working folder only.
  ASSERT_EQ(run_program({"wixl", "-D", "InstallFolder=" + tool_path_text(installed) + "\\", "-D",
                         "MarkerSource=" + fs::relative(temp / "marker.txt").string(), "-o",
                         package.string(), MARKER_PACKAGE_SOURCE}),
            0)
      << "wixl (package wixl, tools/setup.sh) builds the test package";
  const InstalledMarkerProduct product;

  const pid_t step = start_under_wine({replacement_step_exe().string(), tool_path_text(package),
                                       tool_path_text(folder / "skarnhold.exe")});
  ASSERT_GT(step, 0);
  // msiexec outlives the launcher: its command line is read while it runs
  // (Wine gives the host its arguments as Windows split them), and the test
  // waits until it has gone.
  int step_status = -1;
  bool step_ended = false;
  std::set<std::vector<std::string>> installers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    bool installer_running = false;
    for (const pid_t pid : processes_of(temp.path())) {
      std::vector<std::string> arguments = arguments_of(command_line_of(pid));
      std::string program = arguments.empty() ? "" : arguments.front();
      std::transform(program.begin(), program.end(), program.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (!program.ends_with("msiexec.exe"))
        continue;
      installer_running = true;
      arguments.front() = "msiexec.exe";
      installers.insert(arguments);
    }
    if (!step_ended)
      step_ended = waitpid(step, &step_status, WNOHANG) == step;
    if (step_ended && !installer_running && fs::exists(installed / "marker.txt"))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(step_ended) << "the launcher did not end";
  EXPECT_TRUE(WIFEXITED(step_status) && WEXITSTATUS(step_status) == 0) << step_status;
  const std::set<std::vector<std::string>> expected = {
      {"msiexec.exe", "/i", tool_path_text(package), "/passive"}};
  EXPECT_EQ(installers, expected);
  ASSERT_TRUE(fs::exists(installed / "marker.txt")) << "msiexec installed nothing";
  EXPECT_EQ(read_file(installed / "marker.txt"), "instalado pelo pacote\n");
  end_processes_of(temp.path());
}

// Wine's own browser list pointed at a program of the test's, for the life of
// the object; the prefix's setting is put back after.
class BrowserList {
 public:
  BrowserList(const fs::path& browser, const fs::path& backup) : backup_(backup) {
    had_key_ = run_under_wine({"reg", "export", kKey, tool_path_text(backup_), "/y"}) == 0;
    set_ =
        run_under_wine({"reg", "add", kKey, "/v", "Browsers", "/d", browser.string(), "/f"}) == 0;
  }
  ~BrowserList() {
    run_under_wine({"reg", "delete", kKey, "/f"});
    if (had_key_)
      run_under_wine({"reg", "import", tool_path_text(backup_)});
  }
  BrowserList(const BrowserList&) = delete;
  BrowserList& operator=(const BrowserList&) = delete;

  bool set() const { return set_; }

 private:
  static constexpr const char* kKey = "HKCU\\Software\\Wine\\WineBrowser";
  fs::path backup_;
  bool had_key_ = false;
  bool set_ = false;
};

// open_url through the page's call: Wine's shell hands the address to its
// browser, which here records what it was given. Wine's handler rewrites an
// address into its canonical form (decoded letters, lower-case host), so the
// addresses here are already in it; a blank or a double quote would end the
// address in the handler's command line and reach it percent-encoded.
TEST(OpeningLinks, TheBrowserGetsTheAddressWholeAsOneArgument) {
  ASSERT_TRUE(invoke_tool_is_windows()) << "SKARNHOLD_WINDOWS_BUILD names no Windows build";
  TempDir temp;
  const fs::path records = temp / "records";
  fs::create_directories(records);
  const fs::path browser = temp / "browser";
  // Each start leaves one record: the argument count, then one argument a line.
  write_file(browser, "#!/bin/sh\nrecord=$(mktemp '" + (records / "part.XXXXXX").string() +
                          "')\nprintf '%s\\n' \"$#\" \"$@\" > \"$record\"\n"
                          "mv \"$record\" \"$record.done\"\n");
  fs::permissions(browser, fs::perms::owner_all);
  const BrowserList list(browser, temp / "backup.reg");
  ASSERT_TRUE(list.set());

  const struct {
    std::string sent;
    std::string received;
  } cases[] = {
      {"https://forum.example/t?id=7&page=2&sort=new",
       "https://forum.example/t?id=7&page=2&sort=new"},
      {"https://example.com/noticias/a%20b?q=um%20dois&r=%26#topo",
       "https://example.com/noticias/a%20b?q=um%20dois&r=%26#topo"},
      {"https://example.com/caf%C3%A9/%E4%B8%96?n=%C3%A7",
       "https://example.com/caf%C3%A9/%E4%B8%96?n=%C3%A7"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
      {"https://example.com/a b?q=x y", "https://example.com/a%20b?q=x%20y"},
      {"https://example.com/\" --new-window \"x", "https://example.com/%22%20--new-window%20%22x"},
  };
  std::vector<std::string> calls;
  std::multiset<std::string> expected;
  for (const auto& c : cases) {
    calls.push_back(invoke_call("open_url", "{\"url\":" + json::quote(c.sent) + "}"));
    expected.insert("1\n" + c.received + "\n");
  }
  const InvokeRun run = run_invoke(temp / "launcher", calls);
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_TRUE(run.reply(i).ok) << calls[i] << " " << run.reply(i).json;
    EXPECT_EQ(run.reply(i).json, "null") << calls[i];
  }

  // The browsers start on their own after the replies, in any order.
  std::multiset<std::string> received;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    received.clear();
    for (const auto& entry : fs::directory_iterator(records)) {
      if (entry.path().extension() == ".done")
        received.insert(read_file(entry.path()));
    }
    if (received.size() >= expected.size())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(received, expected);
}

// Reads the descriptor to its end, which comes once no process holds the
// other end any more; whether it came within a minute, and what was read.
std::pair<bool, std::string> read_to_end(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0)
      continue;
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0)
      return {true, text};
    if (count > 0)
      text.append(buffer, static_cast<std::size_t>(count));
  }
  return {false, text};
}

// The programs the launcher starts get none of its standard handles: whoever
// reads the launcher's output sees it end with the launcher, while the
// program goes on running. (Wine itself hands every program it starts the
// error output of its parent, for its own diagnostics, whatever the handles.)
TEST_F(WindowsProcesses, StartedProgramsHoldNoneOfTheLaunchersOutput) {
  // A client name of this test's own: an update anywhere on the machine ends
  // every process named like its client.
  LauncherConfig config = default_launcher_config();
  config.manifestUrl = server.manifest_url();
  config.gameExecutable = "handles-client.exe";
  write_file(config_file(base.path()), launcher_config_file_text(config));
  fs::create_directories(base / "Game/tools");
  fs::copy_file(stay_running_exe(), base / "Game/handles-client.exe");
  fs::copy_file(stay_running_exe(), base / "Game/tools/Config.exe");
  // A browser that stays, as a real one does, named by this folder while it runs.
  const fs::path browser = elsewhere / "browser";
  const std::string started = (elsewhere / "browser.ran").string();
  write_file(browser, "#!/bin/sh\ntouch '" + started + "'\ntail -f '" + started +
                          "' >/dev/null 2>&1 </dev/null &\nwait\n");
  fs::permissions(browser, fs::perms::owner_all);
  const BrowserList list(browser, elsewhere / "backup.reg");
  ASSERT_TRUE(list.set());

  const struct {
    std::string call;
    fs::path started;  // the program's sign of life
    fs::path running;  // a folder its command line names
  } cases[] = {
      {"play_game", base / "Game/handles-client.exe.ran", base / "Game"},
      {"open_client_config", base / "Game/tools/Config.exe.ran", base / "Game/tools"},
      {invoke_call("open_url", R"({"url":"https://forum.example/"})"), elsewhere / "browser.ran",
       elsewhere.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    const pid_t launcher = start_invoke(base.path(), {c.call}, pipe_ends[1]);
    ::close(pipe_ends[1]);
    ASSERT_GT(launcher, 0);
    const auto [ended, output] = read_to_end(pipe_ends[0]);
    ::close(pipe_ends[0]);
    int status = 0;
    EXPECT_EQ(waitpid(launcher, &status, 0), launcher);

    EXPECT_TRUE(ended) << "the launcher's output stayed open";
    EXPECT_NE(output.find("reply 0 ok null"), std::string::npos) << output;
    EXPECT_TRUE(wait_for_file(c.started));
    EXPECT_FALSE(processes_of(c.running).empty()) << "the program is no longer running";
    end_processes_of(c.running);
  }
}

}  // namespace
}  // namespace launcher::test
