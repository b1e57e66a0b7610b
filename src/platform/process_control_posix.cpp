// Processes on Linux and other systems with /proc: programs are started with a
// double fork so that the launcher never waits for them and no zombie is left
// behind, and the client is closed by scanning /proc, since there is no
// "taskkill" here.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "platform/os_error.hpp"
#include "platform/process_control.hpp"

extern char** environ;

namespace launcher::platform {
namespace {

// ---------------------------------------------------------------- starting

// Everything the child needs, prepared before fork: between fork and exec only
// async-signal-safe calls are allowed, so no allocation happens there.
struct SpawnPlan {
  std::string program;                 // full path handed to execve
  std::vector<std::string> arguments;  // argv, argv[0] included
  std::optional<std::string> working_dir;
  long max_fd = 1024;
};

int retry_eintr_waitpid(pid_t pid, int* status) {
  int result;
  do {
    result = ::waitpid(pid, status, 0);
  } while (result < 0 && errno == EINTR);
  return result;
}

// Marks every descriptor from 3 on close-on-exec, so the started program
// inherits none of the launcher's files, sockets or pipes.
void mark_inherited_descriptors_cloexec(long max_fd) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) == 0)
    return;
#endif
  for (long fd = 3; fd < max_fd; ++fd) {
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0)
      ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

// Writes the errno of a failed step to the error pipe and leaves. Only
// async-signal-safe calls.
[[noreturn]] void fail_in_child(int error_fd, int code) {
  ssize_t written;
  do {
    written = ::write(error_fd, &code, sizeof code);
  } while (written < 0 && errno == EINTR);
  ::_exit(127);
}

// Runs in the grandchild: standard streams to /dev/null (a reader of the
// launcher's own output must not wait for the game to end), a session of its
// own, the working folder, then exec.
[[noreturn]] void exec_in_child(const SpawnPlan& plan, char* const* argv, int error_fd) {
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0)
    fail_in_child(error_fd, errno);
  for (int target = 0; target <= 2; ++target) {
    if (::dup2(null_fd, target) < 0)
      fail_in_child(error_fd, errno);
  }
  if (null_fd > 2)
    ::close(null_fd);
  mark_inherited_descriptors_cloexec(plan.max_fd);
  if (plan.working_dir && ::chdir(plan.working_dir->c_str()) != 0)
    fail_in_child(error_fd, errno);
  ::execve(plan.program.c_str(), argv, environ);
  fail_in_child(error_fd, errno);
}

// Starts the plan's program and lets go of it: the intermediate child exits at
// once (and is reaped here), so the program is adopted by the system's reaper.
// Gives the errno of the failed step, or 0 once exec has succeeded.
int spawn_released(const SpawnPlan& plan) {
  std::vector<char*> argv;
  argv.reserve(plan.arguments.size() + 1);
  for (const std::string& argument : plan.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0)
    return errno;

  const pid_t middle = ::fork();
  if (middle < 0) {
    const int code = errno;
    ::close(error_pipe[0]);
    ::close(error_pipe[1]);
    return code;
  }
  if (middle == 0) {
    ::close(error_pipe[0]);
    ::setsid();
    const pid_t program = ::fork();
    if (program < 0)
      fail_in_child(error_pipe[1], errno);
    if (program == 0)
      exec_in_child(plan, argv.data(), error_pipe[1]);
    ::_exit(0);
  }

  ::close(error_pipe[1]);
  int status = 0;
  retry_eintr_waitpid(middle, &status);

  // The pipe closes without data when exec succeeds (close-on-exec), or
  // carries the errno of the step that failed.
  int code = 0;
  std::size_t received = 0;
  auto* bytes = reinterpret_cast<char*>(&code);
  while (received < sizeof code) {
    const ssize_t count = ::read(error_pipe[0], bytes + received, sizeof code - received);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      break;
    received += static_cast<std::size_t>(count);
  }
  ::close(error_pipe[0]);
  if (received == sizeof code)
    return code;
  if (received == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return 0;
  return received == 0 ? ECHILD : EIO;
}

long descriptor_limit() {
  const long limit = ::sysconf(_SC_OPEN_MAX);
  return limit > 0 ? std::min(limit, 65536L) : 1024L;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The program's full path by the usual PATH search, or nothing.
std::optional<std::string> find_on_path(const std::string& program) {
  const char* path_variable = std::getenv("PATH");
  std::string_view remaining = path_variable ? path_variable : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = remaining.find(':');
    std::string folder(remaining.substr(0, colon));
    if (folder.empty())
      folder = ".";
    const std::string candidate = folder + "/" + program;
    if (is_executable_file(candidate))
      return candidate;
    if (colon == std::string_view::npos)
      return std::nullopt;
    remaining.remove_prefix(colon + 1);
  }
}

// ---------------------------------------------------------------- closing

// The last component of a path written with "/" or "\" (a Windows program
// under a compatibility layer shows its Windows path as argv[0]).
std::string_view last_component(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Files under /proc vanish with their process at any moment; a read that fails
// half-way counts as unreadable (streams would throw here instead).
std::optional<std::string> read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::string content;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (count == 0)
      break;
    content.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return content;
}

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
};

// Parses "/proc/PID/stat": the name in parentheses may itself hold blanks and
// parentheses, so the fields are read after the last ')'.
std::optional<ProcessEntry> read_process_entry(pid_t pid) {
  const auto stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat)
    return std::nullopt;
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos)
    return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  ProcessEntry entry;
  entry.pid = pid;
  long parent = 0;
  if (!(fields >> entry.state >> parent))
    return std::nullopt;
  entry.parent = static_cast<pid_t>(parent);
  return entry;
}

// Every process in the table: pid to parent pid. An unreadable /proc is the
// one failure of closing.
Result<std::vector<ProcessEntry>> list_processes() {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr)
    return LauncherError::message(os_error_text(errno));
  std::vector<ProcessEntry> entries;
  while (const dirent* item = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(item->d_name, &end, 10);
    if (pid <= 0 || end == item->d_name || *end != '\0')
      continue;
    if (auto entry = read_process_entry(static_cast<pid_t>(pid)))
      entries.push_back(*entry);
  }
  ::closedir(proc);
  return entries;
}

bool process_is_named(pid_t pid, std::string_view name) {
  const std::string folder = "/proc/" + std::to_string(pid);
  // Kernel threads and zombies have no command line; neither is a client.
  const auto command_line = read_small_file(folder + "/cmdline");
  if (!command_line || command_line->empty())
    return false;

  const std::string_view first_argument(command_line->c_str());
  if (equals_ascii_case_insensitive(last_component(first_argument), name))
    return true;

  // The kernel keeps only the first 15 bytes of the name; a name that long may
  // be the start of a longer one, so only the file and argv[0] decide then.
  if (auto comm = read_small_file(folder + "/comm")) {
    if (!comm->empty() && comm->back() == '\n')
      comm->pop_back();
    if (comm->size() < 15 && equals_ascii_case_insensitive(*comm, name))
      return true;
  }

  char target[4096];
  const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
  if (length > 0) {
    std::string_view executable(target, static_cast<std::size_t>(length));
    // A replaced file reads as "/path/name (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (executable.ends_with(deleted))
      executable.remove_suffix(deleted.size());
    if (equals_ascii_case_insensitive(last_component(executable), name))
      return true;
  }
  return false;
}

bool process_has_ended(pid_t pid) {
  const auto entry = read_process_entry(pid);
  return !entry || entry->state == 'Z' || entry->state == 'X';
}

class PosixProcessControl final : public ProcessControl {
 public:
  Result<void> spawn_detached(const std::filesystem::path& program,
                              const std::filesystem::path& working_dir) override {
    SpawnPlan plan;
    // The child changes folder before exec, so a relative path would be
    // looked up from the wrong place.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(program, error);
    plan.program = (error ? program : absolute).string();
    plan.arguments = {plan.program};
    plan.working_dir = working_dir.string();
    plan.max_fd = descriptor_limit();
    if (const int code = spawn_released(plan); code != 0) {
      return LauncherError::message(os_error_text(code));
    }
    return {};
  }

  // The desktop's own opener, started directly: the address is one argv
  // element, so no shell ever sees it.
  Result<void> open_url(const std::string& url) override {
    const auto opener = find_on_path("xdg-open");
    if (!opener)
      return LauncherError::message(os_error_text(ENOENT));
    SpawnPlan plan;
    plan.program = *opener;
    plan.arguments = {"xdg-open", url};
    plan.max_fd = descriptor_limit();
    if (const int code = spawn_released(plan); code != 0) {
      return LauncherError::message(os_error_text(code));
    }
    return {};
  }

  // Like "taskkill /F /T /IM name": every matching process with its whole tree
  // of children is killed outright.
  Result<bool> kill_processes_named(const std::string& name) override {
    const pid_t self = ::getpid();
    auto processes = TRY(list_processes());

    std::set<pid_t> roots;
    for (const ProcessEntry& entry : processes) {
      if (entry.pid != self && entry.state != 'Z' && process_is_named(entry.pid, name)) {
        roots.insert(entry.pid);
      }
    }
    if (roots.empty())
      return false;

    // Stop the trees first so that no member can fork a child that escapes
    // between the scan and the kill; scan again until nothing new turns up.
    std::set<pid_t> tree(roots.begin(), roots.end());
    for (pid_t pid : tree)
      ::kill(pid, SIGSTOP);
    for (int round = 0; round < 10; ++round) {
      std::multimap<pid_t, pid_t> children;
      for (const ProcessEntry& entry : processes)
        children.emplace(entry.parent, entry.pid);
      std::vector<pid_t> pending(tree.begin(), tree.end());
      bool grew = false;
      while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
          if (it->second == self || !tree.insert(it->second).second)
            continue;
          ::kill(it->second, SIGSTOP);
          pending.push_back(it->second);
          grew = true;
        }
      }
      if (!grew)
        break;
      processes = TRY(list_processes());
    }

    bool closed = false;
    std::vector<pid_t> killed;
    for (pid_t pid : tree) {
      if (::kill(pid, SIGKILL) == 0) {
        killed.push_back(pid);
        if (roots.contains(pid))
          closed = true;
      }
    }

    // A killed process goes on briefly while the system tears it down; its
    // files are only free once it has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (pid_t pid : killed) {
      while (!process_has_ended(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return closed;
  }
};

}  // namespace

ProcessControl& system_process_control() {
  static PosixProcessControl control;
  return control;
}

}  // namespace launcher::platform
