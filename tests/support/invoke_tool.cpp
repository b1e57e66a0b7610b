#include "support/invoke_tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "support/sanitizer_report.hpp"

extern char** environ;

namespace launcher::test {
namespace {

// Builds the child's environment before forking: after fork only
// async-signal-safe calls are allowed, and the test may have threads. The
// test's own variables come last and win over the sanitizer settings.
std::vector<std::string> child_environment(const InvokeOptions& options) {
  std::vector<std::pair<std::string, std::string>> settings = sanitizer_environment();
  for (const auto& [name, value] : options.env) {
    // One entry per name: with two, the child would see the first.
    std::erase_if(settings, [&name](const auto& setting) { return setting.first == name; });
    settings.emplace_back(name, value);
  }
  return environment_with(settings);
}

// The program and arguments, and the environment, of a launcher-invoke run.
std::pair<std::vector<std::string>, std::vector<std::string>> invocation(
    const std::vector<std::string>& args, const InvokeOptions& options) {
  std::vector<std::string> argv_texts = {invoke_tool_path().string()};
  InvokeOptions child_options = options;
  if (invoke_tool_is_windows() && !options.linux_tool) {
    argv_texts = wine_command(options.windows_tool.empty()
                                  ? windows_build_folder() / "tools/launcher-invoke.exe"
                                  : options.windows_tool);
    auto wine_settings = wine_environment();
    child_options.env.insert(child_options.env.begin(), wine_settings.begin(), wine_settings.end());
  }
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  return {std::move(argv_texts), child_environment(child_options)};
}

void parse_line(InvokeRun& run, const std::string& line) {
  run.lines.push_back(line);
  if (line.starts_with("event ")) {
    const std::size_t space = line.find(' ', 6);
    if (space == std::string::npos)
      return;
    run.events.push_back({line.substr(6, space - 6), line.substr(space + 1)});
    return;
  }
  if (!line.starts_with("reply "))
    return;
  const std::size_t number_end = line.find(' ', 6);
  if (number_end == std::string::npos)
    return;
  const std::size_t index = std::stoul(line.substr(6, number_end - 6));
  const std::size_t outcome_end = line.find(' ', number_end + 1);
  if (outcome_end == std::string::npos)
    return;
  if (run.replies.size() <= index)
    run.replies.resize(index + 1);
  InvokeReply& reply = run.replies[index];
  reply.answered = true;
  reply.ok = line.compare(number_end + 1, outcome_end - number_end - 1, "ok") == 0;
  reply.json = line.substr(outcome_end + 1);
}

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts)
    result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& settings) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : settings) {
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced)
      result.emplace_back(text);
  }
  for (const auto& [name, value] : settings)
    result.push_back(name + "=" + value);
  return result;
}

pid_t start_invoke(const std::filesystem::path& base, const std::vector<std::string>& calls,
                   int output) {
  std::vector<std::string> args = {"--base", tool_path_text(base)};
  args.insert(args.end(), calls.begin(), calls.end());
  auto [argv_texts, env_texts] = invocation(args, {});
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output >= 0)
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : -1;
}

std::filesystem::path invoke_tool_path() {
  const std::string copy = environment_value("SKARNHOLD_INVOKE_TOOL");
  return copy.empty() ? std::filesystem::path(LAUNCHER_INVOKE_PATH) : std::filesystem::path(copy);
}

std::filesystem::path windows_build_folder() {
  return environment_value("SKARNHOLD_WINDOWS_BUILD");
}

bool invoke_tool_is_windows() {
  return !windows_build_folder().empty();
}

System invoke_tool_system() {
  return invoke_tool_is_windows() ? System::Windows : System::Linux;
}

std::string tool_path_text(const std::filesystem::path& path) {
  if (!invoke_tool_is_windows())
    return path.string();
  // Wine's drive Z: is the host's root; a relative path stays relative to
  // the working folder, which Wine keeps.
  std::string text = path.is_absolute() ? "Z:" + path.string() : path.string();
  for (char& c : text) {
    if (c == '/')
      c = '\\';
  }
  return text;
}

std::vector<std::string> wine_command(const std::filesystem::path& program) {
  // Wine maps Windows's shared user data at one fixed address. With the
  // address layout randomized, its loader's heap now and then lands there
  // first, and the program ends at once with 1 and no word ("failed to map
  // the shared user data", shown only with Wine's errors on): about one
  // start in a few thousand, enough to fail a whole run. Every program this
  // process starts from now on gets the fixed layout where the system allows
  // it; personality is kept across exec and handed to children.
  static const bool fixed_layout = [] {
    const int current = ::personality(0xffffffff);
    return current != -1 &&
           ::personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE) != -1;
  }();
  (void)fixed_layout;
  std::string wine = environment_value("SKARNHOLD_WINE");
  if (wine.empty())
    wine = "/usr/lib/wine/wine64";
  return {wine, program.string()};
}

std::vector<std::pair<std::string, std::string>> wine_environment() {
  std::string prefix = environment_value("WINEPREFIX");
  if (prefix.empty())
    prefix = (windows_build_folder() / "wine-prefix").string();
  // Wine's own diagnostics would mix with the program's error output.
  return {{"WINEPREFIX", prefix}, {"WINEDEBUG", "-all"}};
}

const InvokeReply& InvokeRun::reply(std::size_t n) const {
  static const InvokeReply unanswered;
  return n < replies.size() ? replies[n] : unanswered;
}

std::vector<std::string> InvokeRun::progress_payloads() const {
  std::vector<std::string> payloads;
  for (const InvokeEvent& event : events) {
    if (event.name == "launcher-progress")
      payloads.push_back(event.payload);
  }
  return payloads;
}

std::string invoke_call(std::string_view name, std::string_view args_json) {
  std::string call(name);
  call.push_back('=');
  call.append(args_json);
  return call;
}

InvokeRun run_invoke(const std::filesystem::path& base, const std::vector<std::string>& calls,
                     const InvokeOptions& options) {
  std::vector<std::string> args = {"--base",
                                   options.linux_tool ? base.string() : tool_path_text(base)};
  args.insert(args.end(), calls.begin(), calls.end());
  InvokeRun run = run_invoke_args(args, options);
  // A call left unanswered fails its test at the reply, which cannot tell why;
  // the tool's own account goes beside it.
  if (run.replies.size() < calls.size() ||
      std::any_of(run.replies.begin(), run.replies.end(),
                  [](const InvokeReply& reply) { return !reply.answered; })) {
    std::cerr << "launcher-invoke left a call unanswered (exit code " << run.exit_code
              << "); its error output:\n"
              << run.error_output << std::endl;
  }
  if (run.replies.size() < calls.size())
    run.replies.resize(calls.size());
  return run;
}

InvokeRun run_invoke_args(const std::vector<std::string>& args, const InvokeOptions& options) {
  auto [argv_texts, env_texts] = invocation(args, options);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw std::runtime_error("pipe failed");
  }
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (options.cores != 0) {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
      throw std::runtime_error("sched_getaffinity failed");
    std::size_t kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < options.cores; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &cores);
        ++kept;
      }
    }
  }
  const pid_t child = ::fork();
  if (child < 0)
    throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  if (child == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    if (options.cores != 0 && ::sched_setaffinity(0, sizeof(cores), &cores) != 0)
      ::_exit(127);
    if (options.address_space_limit != 0) {
      const rlimit limit{options.address_space_limit, options.address_space_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0)
        ::_exit(127);
    }
    if (options.open_file_limit != 0) {
      const rlimit limit{options.open_file_limit, options.open_file_limit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  // The run ends when the child does, not when the last holder of its pipes
  // closes them: under Wine, the wineserver that the child may start and the
  // Windows programs it starts inherit them and can stay long after it.
  const int child_exit = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (child_exit < 0)
    throw std::runtime_error(std::string("pidfd_open failed: ") + std::strerror(errno));
  std::string out;
  std::string err;
  pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {child_exit, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  // Reads what one pipe holds now; false once it is closed or, after the
  // child's end, empty.
  const auto read_some = [&](int i) {
    char buffer[4096];
    const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
    if (count > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(count));
      return true;
    }
    return count < 0 && errno == EINTR;
  };
  bool exited = false;
  while (!exited && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      if (!read_some(i)) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    exited = fds[2].revents != 0;
  }
  // Everything the child wrote is in the pipes once it has ended.
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0)
      continue;
    ::fcntl(fds[i].fd, F_SETFL, O_NONBLOCK);
    while (read_some(i)) {
    }
    ::close(fds[i].fd);
  }
  ::close(child_exit);
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }

  InvokeRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peak_resident_bytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  run.error_output = std::move(err);
  // Whatever the test expects of the run, a sanitizer's finding fails it.
  expect_no_sanitizer_report("launcher-invoke", run.exit_code, run.error_output);
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos)
      end = out.size();
    parse_line(run, out.substr(start, end - start));
    start = end + 1;
  }
  return run;
}

}  // namespace launcher::test
