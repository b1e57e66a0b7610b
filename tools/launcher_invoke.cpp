// launcher-invoke: drives the launcher's commands from a shell, exactly as the
// window's command bridge does, without a window.
//
//   launcher-invoke --base DIR CALL...
//
// Each CALL is NAME or NAME=JSON (the page's argument object; {} when absent).
// Every call is handed to the dispatch in order without waiting in between;
// the tool then waits until each has answered. Output, one line each:
//   event NAME PAYLOAD      an event a command sent, payload JSON as sent
//   reply N ok JSON         call N (counting from 0) answered with JSON
//   reply N err JSON        call N rejected with JSON (always a JSON string)
// Exit status: 0 when every call answered ok, 1 when any did not, 2 for a usage error.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "commands/dispatch.hpp"
#include "platform/console.hpp"

namespace {

using namespace launcher;

constexpr const char* kUsage =
    "usage: launcher-invoke --base DIR CALL...\n"
    "\n"
    "Runs launcher commands against the launcher folder DIR, all at once, and\n"
    "prints what they send and answer.\n"
    "\n"
    "  CALL           NAME or NAME=JSON, JSON being the object of page arguments\n"
    "                 (for example open_url='{\"url\":\"https://example.org\"}')\n"
    "  --base DIR     the launcher's base folder (where launcher-config.json lives)\n"
    "  --help         show this text\n"
    "\n"
    "Output lines: 'event NAME PAYLOAD', 'reply N ok JSON', 'reply N err JSON'.\n"
    "Exit status: 0 all answered ok, 1 some answered with an error, 2 usage error.\n";

// One line at a time, whole, in the order written, whichever thread writes.
class Output {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class PrintingApp : public AppHandle {
 public:
  explicit PrintingApp(Output& output) : output_(output) {}
  void emit(std::string_view event, std::string payload_json) override {
    output_.line("event " + std::string(event) + " " + payload_json);
  }

 private:
  Output& output_;
};

struct Tally {
  std::atomic<std::size_t> answered{0};
  std::atomic<bool> any_error{false};
};

class PrintingResolver : public InvokeResolver {
 public:
  PrintingResolver(std::size_t index, Output& output, Tally& tally)
      : index_(index), output_(output), tally_(tally) {}
  void resolve(std::string json) override { answer("ok", json); }
  void reject(std::string json) override {
    tally_.any_error = true;
    answer("err", json);
  }

 private:
  void answer(const char* outcome, const std::string& json) {
    output_.line("reply " + std::to_string(index_) + " " + outcome + " " + json);
    ++tally_.answered;
  }

  std::size_t index_;
  Output& output_;
  Tally& tally_;
};

struct Call {
  std::string name;
  JsonValue args;
};

int usage_error(const std::string& message) {
  std::fprintf(stderr, "launcher-invoke: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

// UTF-8 text as a path, whatever the system's own path encoding.
std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv) {
  platform::use_binary_standard_streams();
  const std::vector<std::string> argument_texts = platform::command_line_arguments(argc, argv);
  const std::size_t count = argument_texts.size();
  std::optional<std::filesystem::path> base;
  std::vector<Call> calls;
  for (std::size_t i = 1; i < count; ++i) {
    const std::string_view arg = argument_texts[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--base") {
      if (i + 1 >= count)
        return usage_error("--base needs a folder");
      base = utf8_path(argument_texts[++i]);
      continue;
    }
    if (arg.starts_with("--base=")) {
      base = utf8_path(arg.substr(7));
      continue;
    }
    if (arg.starts_with("--"))
      return usage_error("unknown option " + std::string(arg));
    const std::size_t equals = arg.find('=');
    Call call{std::string(arg.substr(0, equals)), JsonValue(JsonValue::Object{})};
    if (equals != std::string_view::npos) {
      auto parsed = parse_json(arg.substr(equals + 1));
      if (parsed.is_error()) {
        return usage_error("arguments of " + call.name + ": " + parsed.error().text());
      }
      if (!parsed.value().is_object()) {
        return usage_error("arguments of " + call.name + " must be a JSON object");
      }
      call.args = parsed.release_value();
    }
    calls.push_back(std::move(call));
  }
  if (!base || base->empty())
    return usage_error("--base DIR is required");
  if (calls.empty())
    return usage_error("no CALL given");

  Output output;
  Tally tally;
  PrintingApp app(output);
  LauncherState state(*base);
  platform::TaskRuntime runtime;
  const InvokeContext context{state, app, platform::system_process_control(), runtime};

  for (std::size_t index = 0; index < calls.size(); ++index) {
    Call& call = calls[index];
    const std::string name = call.name;
    auto resolver = std::make_shared<PrintingResolver>(index, output, tally);
    if (!handle_invoke(context, Invoke{name, std::move(call.args), resolver})) {
      // The bridge's own answer for a name that is not a command.
      resolver->reject(json::quote(command_not_found_text(name)));
    }
  }
  runtime.wait_idle();

  if (tally.answered != calls.size()) {
    std::fprintf(stderr, "launcher-invoke: %zu of %zu calls were never answered\n",
                 calls.size() - tally.answered, calls.size());
    return 1;
  }
  return tally.any_error ? 1 : 0;
}
