// Page calls by name: which names are commands, the argument errors, and
// commands running side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/json/writer.hpp"
#include "commands/dispatch.hpp"
#include "support/fake_process_control.hpp"
#include "support/invoke_tool.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::invoke_call;
using test::run_invoke;
using test::run_invoke_args;
using test::TempDir;

TEST(Dispatch, NamesMatchExactly) {
  TempDir base;
  const std::vector<std::string> names = {"Get_state", "get_state ", "getstate",
                                          "get_stat",  "get_states", ""};
  std::vector<std::string> calls = names;
  calls.push_back("get_state");

  const auto run = run_invoke(base.path(), calls);

  EXPECT_EQ(run.exit_code, 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_FALSE(run.reply(i).ok);
    EXPECT_EQ(run.reply(i).json, json::quote("Command " + names[i] + " not found"));
  }
  EXPECT_TRUE(run.reply(names.size()).ok) << run.reply(names.size()).json;
}

TEST(Dispatch, MissingOrIllTypedArgumentsAreRefusedBeforeTheCommandRuns) {
  TempDir base;
  const struct {
    std::string call;
    std::string reply;
  } cases[] = {
      {"open_url",
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {invoke_call("open_url", R"({"link":"https://example.org"})"),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {invoke_call("open_url", R"({"url":5})"),
       "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
      {invoke_call("open_url", R"({"url":null})"),
       "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
      {invoke_call("save_settings", R"({"extra":1})"),
       "invalid args `settings` for command `save_settings`: command save_settings missing "
       "required key settings"},
  };
  std::vector<std::string> calls;
  for (const auto& c : cases)
    calls.push_back(c.call);

  const auto run = run_invoke(base.path(), calls);

  EXPECT_EQ(run.exit_code, 1);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i]);
    EXPECT_FALSE(run.reply(i).ok);
    EXPECT_EQ(run.reply(i).json, json::quote(cases[i].reply));
  }
  // save_settings did not get to load the configuration.
  EXPECT_FALSE(fs::exists(base / "launcher-config.json"));
}

TEST(Dispatch, ArgumentsACommandDoesNotNameAreIgnored) {
  TempDir base;
  const auto run = run_invoke(
      base.path(), {"get_state", invoke_call("get_state", R"({"state":5,"x":"a=b","y":[1]})")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.reply(0).ok);
  EXPECT_EQ(run.reply(1).json, run.reply(0).json);
}

// Answers of in-process calls.
class PromisedReply : public InvokeResolver {
 public:
  void resolve(std::string json) override { promise_.set_value("ok " + json); }
  void reject(std::string json) override { promise_.set_value("err " + json); }
  std::future<std::string> future() { return promise_.get_future(); }

 private:
  std::promise<std::string> promise_;
};

TEST(Dispatch, EachCommandRunsOnItsOwnWithoutHoldingUpTheCaller) {
  TempDir base;
  LauncherState state(base.path());
  test::RecordingApp app;
  test::FakeProcessControl processes;
  platform::TaskRuntime runtime;
  const InvokeContext context{state, app, processes, runtime};

  // Hold the busy lock, as an update taking its flag does for a moment, so
  // that get_state has to wait for it.
  std::promise<void> locked;
  std::promise<void> release;
  std::atomic<bool> released{false};
  std::thread holder([&] {
    (void)state.busy.with_lock([&](bool& busy) {
      busy = true;
      locked.set_value();
      // Released by the test; the limit only keeps a broken dispatch from hanging.
      release.get_future().wait_for(std::chrono::seconds(60));
      released = true;
      return busy;
    });
  });
  locked.get_future().wait();

  auto state_reply = std::make_shared<PromisedReply>();
  auto logs_reply = std::make_shared<PromisedReply>();
  auto state_answer = state_reply->future();
  auto logs_answer = logs_reply->future();
  EXPECT_TRUE(handle_invoke(context, Invoke{"get_state", JsonValue::Object{}, state_reply}));
  EXPECT_TRUE(handle_invoke(context, Invoke{"get_logs_dir", JsonValue::Object{}, logs_reply}));
  EXPECT_FALSE(handle_invoke(context, Invoke{"get_State", JsonValue::Object{}, nullptr}));
  const std::string logs = logs_answer.get();
  EXPECT_FALSE(released) << "get_logs_dir waited for the busy lock";
  EXPECT_EQ(logs, "ok " + json::quote((base / "Launcher" / "logs").string()));

  release.set_value();
  holder.join();
  const std::string status = state_answer.get();
  EXPECT_TRUE(status.starts_with("ok {")) << status;
  EXPECT_NE(status.find("\"busy\":true"), std::string::npos) << status;
  runtime.wait_idle();
}

// At the system's thread limit a call cannot get its task: that call is
// refused with the reason, the others and the launcher go on, and the tool
// still sees its runtime drain (no task is counted that never started).
TEST(Dispatch, ACallWhoseTaskCannotStartIsRefusedAndTheLauncherGoesOn) {
  TempDir base;
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const auto run_refusing = [&](const char* refused) {
    test::InvokeOptions options;
    options.env = {
        {"LD_PRELOAD", REFUSE_THREAD_START_PATH},
        {"REFUSED_THREAD_STARTS", refused},
        // A sanitised build wants its runtime first among the libraries.
        {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}};
    return run_invoke(base.path(), {"get_state", "get_logs_dir"}, options);
  };
  const auto refused_text = [](const std::string& command) {
    return json::quote("Nao foi possivel iniciar o comando " + command +
                       ": Resource temporarily unavailable (os error 11)");
  };

  const auto first_refused = run_refusing("1");
  EXPECT_EQ(first_refused.exit_code, 1) << first_refused.error_output;
  EXPECT_FALSE(first_refused.reply(0).ok);
  EXPECT_EQ(first_refused.reply(0).json, refused_text("get_state"));
  EXPECT_TRUE(first_refused.reply(1).ok) << first_refused.reply(1).json;

  const auto all_refused = run_refusing("all");
  EXPECT_EQ(all_refused.exit_code, 1) << all_refused.error_output;
  EXPECT_EQ(all_refused.reply(0).json, refused_text("get_state"));
  EXPECT_EQ(all_refused.reply(1).json, refused_text("get_logs_dir"));
}

TEST(InvokeTool, PrintsOneReplyLinePerCall) {
  TempDir base;
  const auto run = run_invoke(base.path(), {"get_logs_dir", "get_state"});
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_TRUE(run.reply(0).ok);
  EXPECT_TRUE(run.reply(1).ok);
  EXPECT_TRUE(run.events.empty());
  EXPECT_NE(
      std::find(run.lines.begin(), run.lines.end(),
                "reply 0 ok " + json::quote(test::tool_path_text(base / "Launcher" / "logs"))),
      run.lines.end());
}

TEST(InvokeTool, RefusesAWrongCommandLine) {
  TempDir base;
  const std::string dir = base.path().string();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"get_state"},
      {"--base"},
      {"--base", dir},
      {"--base", dir, "get_state={"},
      {"--base", dir, "get_state=[]"},
      {"--base", dir, "--verbose", "get_state"},
  };
  for (const auto& args : cases) {
    const auto run = run_invoke_args(args);
    EXPECT_EQ(run.exit_code, 2) << testing::PrintToString(args);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_NE(run.error_output.find("usage: launcher-invoke"), std::string::npos);
  }
  EXPECT_TRUE(fs::is_empty(base.path()));

  const auto help = run_invoke_args({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.lines.at(0).find("usage: launcher-invoke"), std::string::npos);
}

}  // namespace
}  // namespace launcher
