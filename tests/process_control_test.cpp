// The process layer of this platform with real processes: detached starts,
// the browser opener, and closing programs by name with their children.
#include "platform/process_control.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os_error.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A /proc file read whole; nothing when the process has gone meanwhile.
std::optional<std::string> read_proc_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::string content;
  char buffer[4096];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0)
    content.append(buffer, static_cast<std::size_t>(count));
  close(fd);
  if (count < 0)
    return std::nullopt;
  return content;
}

std::optional<std::string> proc_stat_fields(pid_t pid) {
  const auto stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat)
    return std::nullopt;
  const auto close_paren = stat->rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= stat->size())
    return std::nullopt;
  return stat->substr(close_paren + 2);  // "S 1234 …": state, parent, …
}

// Gone, or ended and only waiting for its parent to collect it.
bool has_ended(pid_t pid) {
  const auto fields = proc_stat_fields(pid);
  return !fields || fields->front() == 'Z';
}

pid_t parent_of(pid_t pid) {
  const auto fields = proc_stat_fields(pid);
  if (!fields)
    return -1;
  std::istringstream in(*fields);
  char state = 0;
  pid_t parent = -1;
  in >> state >> parent;
  return parent;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (parent_of(pid) == parent)
      children.push_back(pid);
  }
  return children;
}

void copy_program(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all);
}

void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

// Starts program with the given argv (argv[0] chosen freely), as the test's child.
pid_t start(const fs::path& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  EXPECT_EQ(error, 0) << program;
  return pid;
}

// A shell under a client's name that keeps a child of its own.
pid_t start_client_with_child(const fs::path& program, const std::string& argv0) {
  const pid_t pid = start(program, {argv0, "-c", "sleep 300 & wait"});
  EXPECT_TRUE(wait_until([&] { return !children_of(pid).empty(); })) << argv0;
  return pid;
}

// Ends pid and its children: an orphaned "sleep 300" would keep the test's
// output pipe open, and the test runner waits on that pipe.
void end_and_collect(pid_t pid) {
  for (pid_t child : children_of(pid))
    kill(child, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST(KillProcessesNamed, EndsEveryMatchingProcessWithItsChildren) {
  // Suites run side by side, and others close "vorn.exe" machine-wide: these
  // clients carry this run's own number so no one else ends them (or is ended).
  const std::string id = std::to_string(getpid());
  struct Case {
    std::string file_name;  // the program file, as the process table knows it
    std::string argv0;      // "" for the program's own path
    std::string asked;      // the name handed to the call
  };
  const Case cases[] = {
      {"vorn" + id + ".exe", "", "vorn" + id + ".exe"},
      {"VORN" + id + ".EXE", "", "vorn" + id + ".exe"},
      {"vorn" + id + ".exe", "", "VoRn" + id + ".ExE"},
      // A Windows client under a compatibility layer: only argv[0] names it.
      {"loader", R"(C:\Games\Skarnhold\vorn)" + id + ".exe", "vorn" + id + ".exe"},
      {"loader", "/opt/skarnhold/VORN" + id + ".exe", "vorn" + id + ".exe"},
      // Longer than the 15 characters the process table keeps.
      {"skarnhold-client-" + id + ".exe", "", "Skarnhold-Client-" + id + ".EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name + " / " + c.argv0 + " / " + c.asked);
    TempDir dir;
    const fs::path program = dir / c.file_name;
    copy_program("/bin/sh", program);
    const fs::path bystander_program = dir / (c.file_name + ".old");
    copy_program("/bin/sh", bystander_program);

    const pid_t client =
        start_client_with_child(program, c.argv0.empty() ? program.string() : c.argv0);
    const std::vector<pid_t> grandchildren = children_of(client);
    const pid_t bystander = start_client_with_child(bystander_program, bystander_program.string());

    auto closed = platform::system_process_control().kill_processes_named(c.asked);
    ASSERT_TRUE(closed) << closed.error().text();
    EXPECT_TRUE(*closed);

    int status = 0;
    const bool collected = wait_until([&] { return waitpid(client, &status, WNOHANG) == client; });
    EXPECT_TRUE(collected && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    if (!collected)
      end_and_collect(client);
    for (pid_t child : grandchildren)
      EXPECT_TRUE(wait_until([&] { return has_ended(child); }));
    EXPECT_FALSE(has_ended(bystander)) << "a process with a longer name was ended";
    end_and_collect(bystander);
  }
}

TEST(KillProcessesNamed, NothingToEndGivesFalse) {
  auto closed = platform::system_process_control().kill_processes_named("no-such-client-4711.exe");
  ASSERT_TRUE(closed);
  EXPECT_FALSE(*closed);
}

TEST(KillProcessesNamed, NeverEndsTheLauncherItself) {
  char original[16] = {};
  prctl(PR_GET_NAME, original);
  const std::string own = "own-" + std::to_string(getpid());
  prctl(PR_SET_NAME, own.c_str());
  auto closed = platform::system_process_control().kill_processes_named(own);
  prctl(PR_SET_NAME, original);
  ASSERT_TRUE(closed);
  EXPECT_FALSE(*closed);
}

TEST(SpawnDetached, StartsInTheFolderWithTheEnvironmentAndLetsGo) {
  TempDir dir;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  // Not "vorn.exe": other suites close every process of that name.
  const fs::path program = dir / "my client" / ("client-" + std::to_string(getpid()) + ".exe");
  const fs::path working = dir / "work folder";
  fs::create_directories(working);
  write_script(program, "out='" + out.string() +
                            "'\n"
                            "pwd > \"$out/cwd\"\n"
                            "echo \"$#\" > \"$out/args\"\n"
                            "echo \"$SKARNHOLD_SPAWN_MARK\" > \"$out/env\"\n"
                            "readlink /proc/self/fd/0 /proc/self/fd/2 > \"$out/stdio\"\n"
                            "ls /proc/self/fd > \"$out/fds\"\n"
                            "echo $$ > \"$out/pid.tmp\" && mv \"$out/pid.tmp\" \"$out/pid\"\n"
                            "exec sleep 300\n");

  // A descriptor the launcher forgot to mark must still not reach the program.
  const int leaked = dup2(open("/dev/null", O_RDONLY), 57);
  ASSERT_EQ(leaked, 57);
  setenv("SKARNHOLD_SPAWN_MARK", "from-the-launcher", 1);
  // Given relative to the launcher's own folder, as a relative base makes them.
  const fs::path launcher_folder = fs::current_path();
  fs::current_path(dir.path());
  auto started = platform::system_process_control().spawn_detached(
      fs::relative(program, dir.path()), fs::relative(working, dir.path()));
  fs::current_path(launcher_folder);
  unsetenv("SKARNHOLD_SPAWN_MARK");
  close(leaked);
  ASSERT_TRUE(started) << started.error().text();

  ASSERT_TRUE(wait_until([&] { return fs::exists(out / "pid"); }));
  const auto pid = static_cast<pid_t>(std::stol(read_file(out / "pid")));
  EXPECT_EQ(read_file(out / "cwd"), working.string() + "\n");
  EXPECT_EQ(read_file(out / "args"), "0\n");
  EXPECT_EQ(read_file(out / "env"), "from-the-launcher\n");
  EXPECT_EQ(read_file(out / "stdio"), "/dev/null\n/dev/null\n");
  EXPECT_EQ(read_file(out / "fds").find("57"), std::string::npos) << read_file(out / "fds");
  // Running on, and not the launcher's child: nobody here will ever wait for it.
  EXPECT_TRUE(wait_until(
      [&] { return read_proc_file("/proc/" + std::to_string(pid) + "/comm") == "sleep\n"; }));
  EXPECT_NE(parent_of(pid), getpid());
  kill(pid, SIGKILL);
}

TEST(SpawnDetached, ReportsTheSystemErrorOfAFailedStart) {
  TempDir dir;
  const fs::path not_executable = dir / "vorn.exe";
  write_file(not_executable, "#!/bin/sh\n");
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path runnable = dir / "ok.exe";
  write_script(runnable, "exit 0\n");

  struct Case {
    fs::path program;
    fs::path working_dir;
    int error;
  };
  const Case cases[] = {
      {dir / "missing.exe", dir.path(), ENOENT},
      {not_executable, dir.path(), EACCES},
      {runnable, dir / "no such folder", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.string() + " in " + c.working_dir.string());
    auto started = platform::system_process_control().spawn_detached(c.program, c.working_dir);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().cause(), platform::os_error_text(c.error));
  }
}

}  // namespace
}  // namespace launcher
