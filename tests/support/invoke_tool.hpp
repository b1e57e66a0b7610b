#pragma once
// Runs the built launcher-invoke tool in a child process: commands end to end,
// through the same dispatch the window uses, against a launcher folder.
//
// With SKARNHOLD_WINDOWS_BUILD naming a Windows build folder, the same calls go
// to its launcher-invoke.exe under Wine instead (prefix WINEPREFIX, else the
// wine-prefix folder in that build), with the host's folders named as Wine
// names them (drive Z:).
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/os_error_texts.hpp"

namespace launcher::test {

struct InvokeEvent {
  std::string name;     // "launcher-progress"
  std::string payload;  // the payload's JSON exactly as sent
};

struct InvokeReply {
  bool answered = false;
  bool ok = false;   // resolved (true) or rejected (false)
  std::string json;  // the reply exactly as the page receives it
};

struct InvokeOptions {
  // Variables set (or replaced) in the tool's environment.
  std::vector<std::pair<std::string, std::string>> env{};
  // The most address space the tool may map (RLIMIT_AS), none when 0. Only for
  // the Linux tool built without a sanitizer: Wine and the sanitizers map far
  // more than they use.
  std::size_t address_space_limit = 0;
  // The most files the tool may have open at once (RLIMIT_NOFILE), none when
  // 0. Only for the Linux tool: under Wine, the server holds the files.
  std::size_t open_file_limit = 0;
  // Runs the Linux tool even where the Windows one is under test: the two
  // builds side by side on one folder.
  bool linux_tool = false;
  // A copy of the Windows tool to run in place of the build's own, under a
  // name of the test's own.
  std::filesystem::path windows_tool{};
  // The tool started on the first `cores` of the cores the test may use, as
  // `taskset` would start it; all of them when 0.
  std::size_t cores = 0;
};

struct InvokeRun {
  int exit_code = -1;              // -1 when the tool did not exit normally
  std::vector<std::string> lines;  // every line of its output, in order
  std::vector<InvokeEvent> events;
  std::vector<InvokeReply> replies;  // by call number; unanswered calls stay !answered
  std::string error_output;          // what it wrote to stderr
  // The tool's own peak resident memory as the kernel counted it (under Wine,
  // that of the process that ran it).
  std::size_t peak_resident_bytes = 0;

  // The reply to call n (an unanswered one when there is none).
  const InvokeReply& reply(std::size_t n) const;
  // The payloads of the "launcher-progress" events, in order.
  std::vector<std::string> progress_payloads() const;
};

// Whether the tool under test is the Windows one under Wine.
bool invoke_tool_is_windows();
// The system whose texts the tool under test replies with.
System invoke_tool_system();

// The Linux launcher-invoke under test: the build's own, or the copy that
// SKARNHOLD_INVOKE_TOOL names (a run as another user, who may not reach the
// build folder).
std::filesystem::path invoke_tool_path();

// The folder of the Windows build under test; empty when there is none.
std::filesystem::path windows_build_folder();

// A host path as the tool under test names it: itself on Linux, Z:\... under Wine.
std::string tool_path_text(const std::filesystem::path& path);

// The program and first arguments that run a Windows program of the host
// under Wine, and the variables to set for it.
std::vector<std::string> wine_command(const std::filesystem::path& program);
std::vector<std::pair<std::string, std::string>> wine_environment();

// The test's environment with these variables set (or replaced).
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& settings);
// The texts as an argument or environment list for exec, ended by a null.
std::vector<char*> pointers(std::vector<std::string>& texts);

// "NAME=JSON": one call with its page arguments.
std::string invoke_call(std::string_view name, std::string_view args_json);

// launcher-invoke --base BASE CALL...
InvokeRun run_invoke(const std::filesystem::path& base, const std::vector<std::string>& calls,
                     const InvokeOptions& options = {});

// launcher-invoke --base BASE CALL... started and left running, its output
// written to the descriptor output (discarded when -1), its error output
// discarded: its process id, or -1.
pid_t start_invoke(const std::filesystem::path& base, const std::vector<std::string>& calls,
                   int output = -1);

// launcher-invoke with exactly these arguments (for the tool's own usage checks).
InvokeRun run_invoke_args(const std::vector<std::string>& args, const InvokeOptions& options = {});

}  // namespace launcher::test
