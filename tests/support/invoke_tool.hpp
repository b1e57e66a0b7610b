#pragma once
// Runs the built launcher-invoke tool in a child process: commands end to end,
// through the same dispatch the window uses, against a launcher folder.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  std::vector<std::pair<std::string, std::string>> env;
};

struct InvokeRun {
  int exit_code = -1;              // -1 when the tool did not exit normally
  std::vector<std::string> lines;  // every line of its output, in order
  std::vector<InvokeEvent> events;
  std::vector<InvokeReply> replies;  // by call number; unanswered calls stay !answered
  std::string error_output;          // what it wrote to stderr

  // The reply to call n (an unanswered one when there is none).
  const InvokeReply& reply(std::size_t n) const;
  // The payloads of the "launcher-progress" events, in order.
  std::vector<std::string> progress_payloads() const;
};

// "NAME=JSON": one call with its page arguments.
std::string invoke_call(std::string_view name, std::string_view args_json);

// launcher-invoke --base BASE CALL...
InvokeRun run_invoke(const std::filesystem::path& base, const std::vector<std::string>& calls,
                     const InvokeOptions& options = {});

// launcher-invoke with exactly these arguments (for the tool's own usage checks).
InvokeRun run_invoke_args(const std::vector<std::string>& args, const InvokeOptions& options = {});

}  // namespace launcher::test
