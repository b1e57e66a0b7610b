#include "support/ordinary_user.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "support/invoke_tool.hpp"
#include "support/temp_dir.hpp"

namespace launcher::test {
namespace {

namespace fs = std::filesystem;

// The user and group "nobody" of Debian.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Runs argv as nobody with environment, output into the file output; the
// exit code, or -1.
int run_as_nobody(std::vector<std::string> argv_texts, std::vector<std::string> environment,
                  const fs::path& output) {
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(environment);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0)
    return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    // Only calls safe after fork: the test may have threads.
    if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0 ||
        ::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
      ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

}  // namespace

OrdinaryUserRun rerun_current_test_as_ordinary_user() {
  OrdinaryUserRun run;
  if (::geteuid() != 0)
    return run;
  run.ran = true;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();

  // The checkout may sit in a folder only root can enter (root's home, a
  // private temporary folder): the programs the run needs are copied into a
  // folder of the user's own, which it can always reach.
  TempDir own;
  const fs::path home = own / "home";
  const fs::path programs = own / "programs";
  fs::create_directories(home);
  fs::create_directories(programs / "windows/tools");
  const fs::path test_program = programs / "test";
  fs::copy_file(fs::read_symlink("/proc/self/exe"), test_program);
  std::vector<std::pair<std::string, std::string>> settings = {
      {"HOME", home.string()},
      {"TMPDIR", own.path().string()},
      {"WINEPREFIX", (own / "wine-prefix").string()},
      {"WINEDEBUG", "-all"}};
  if (invoke_tool_is_windows()) {
    fs::copy_file(windows_build_folder() / "tools/launcher-invoke.exe",
                  programs / "windows/tools/launcher-invoke.exe");
    settings.emplace_back("SKARNHOLD_WINDOWS_BUILD", (programs / "windows").string());
  } else {
    fs::copy_file(invoke_tool_path(), programs / "launcher-invoke");
    settings.emplace_back("SKARNHOLD_INVOKE_TOOL", (programs / "launcher-invoke").string());
  }
  (void)::chown(own.path().c_str(), kNobody, kNoGroup);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(own.path()))
    (void)::chown(entry.path().c_str(), kNobody, kNoGroup);
  const std::vector<std::string> environment = environment_with(settings);

  const fs::path output = own / "output.txt";
  const int code =
      run_as_nobody({test_program.string(), "--gtest_filter=" + name}, environment, output);
  if (invoke_tool_is_windows()) {
    // The server that the run started for its prefix, ended before the
    // prefix is removed.
    run_as_nobody({"/usr/lib/wine/wineserver", "-k"}, environment, own / "server.txt");
    run_as_nobody({"/usr/lib/wine/wineserver", "-w"}, environment, own / "server.txt");
  }
  run.output = read_file(output);
  run.passed = code == 0;
  return run;
}

}  // namespace launcher::test
