// Commands that run at the same time in one launcher, as the page starts them:
// the state queries beside an update, two updates racing for the busy flag,
// the feeds beside a repair. Also built with ThreadSanitizer by the test command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/json/writer.hpp"
#include "commands/dispatch.hpp"
#include "core/paths.hpp"
#include "core/records/local_version.hpp"
#include "support/call_answers.hpp"
#include "support/content_server.hpp"
#include "support/fake_process_control.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace launcher::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const CallAnswer kBusy{false, "\"O launcher ja esta executando uma tarefa.\""};

// One launcher: its shared state, the handle events go to, and the runtime
// that runs every call as its own task.
class Launcher {
 public:
  explicit Launcher(const fs::path& base) : state_(base) {}
  ~Launcher() { runtime_.wait_idle(); }

  // Starts the command as call number n.
  void call(std::size_t n, const std::string& command) {
    const InvokeContext context{state_, app_, processes_, runtime_};
    ASSERT_TRUE(handle_invoke(context, {command, JsonValue::Object{}, answers_.resolver(n)}));
  }
  CallAnswer wait(std::size_t n) { return answers_.wait(n); }
  void wait_idle() { runtime_.wait_idle(); }
  RecordingApp& app() { return app_; }

  // Waits until the running long task has sent an event of that kind.
  void wait_for_event(const std::string& kind) {
    for (;;) {
      for (const auto& progress : app_.progress()) {
        if (progress.kind == kind)
          return;
      }
      std::this_thread::sleep_for(2ms);
    }
  }

 private:
  LauncherState state_;
  RecordingApp app_;
  FakeProcessControl processes_;
  CallAnswers answers_;
  platform::TaskRuntime runtime_;
};

class Concurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    base_client_ = server_.publish_package(
        "base", "1.0.0", {{"vorn.exe", "client 1.0.0"}, {"data/common.pak", "common 1.0.0"}});
    patch_ = server_.publish_package("p1", "1.0.1", {{"data/common.pak", "common 1.0.1"}});
    server_.write_launcher_config(base_.path());
    server_.http().route("/game/content/news.json", HttpResponse::json("{\"items\":[\"n\"]}"));
    server_.http().route("/game/content/events.json", HttpResponse::json("{\"items\":[\"e\"]}"));
    server_.http().route("/game/content/bosses.json", HttpResponse::json("{\"items\":[\"b\"]}"));
  }

  // The base package served slowly, so that a long task surely overlaps the
  // calls made meanwhile.
  PackageRef slow_base_client() {
    const std::string zip = read_file(server_.published("base.zip"));
    server_.http().route(
        "/files/slow.zip",
        Script().send_head(HttpResponse::json(zip)).trickle(zip, zip.size() / 8 + 1, 40ms));
    PackageRef slow = base_client_;
    slow.url = server_.url("/files/slow.zip");
    return slow;
  }

  LocalVersion recorded() {
    auto record = parse_local_version(read_file(base_ / "Game/version.json"));
    EXPECT_TRUE(record.has_value());
    return record.has_value() ? record.value() : LocalVersion{};
  }

  ContentServer server_;
  TempDir base_;
  PackageRef base_client_, patch_;
};

TEST_F(Concurrency, StateQueriesAnswerWhileAnUpdateRuns) {
  server_.publish_manifest(slow_base_client(), {patch_});
  Launcher launcher(base_.path());
  launcher.call(0, "update_game");
  launcher.wait_for_event("download");

  // Queries that read the same files the update is writing, all at once.
  constexpr std::size_t kQueries = 12;
  for (std::size_t n = 1; n <= kQueries; ++n)
    launcher.call(n, n % 2 ? "get_state" : "get_logs_dir");
  for (std::size_t n = 1; n <= kQueries; n += 2) {
    const CallAnswer answer = launcher.wait(n);
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_NE(answer.json.find("\"busy\":true"), std::string::npos) << answer.json;
  }
  for (std::size_t n = 2; n <= kQueries; n += 2)
    EXPECT_EQ(launcher.wait(n), (CallAnswer{true, json::quote(logs_dir(base_.path()).string())}));

  EXPECT_TRUE(launcher.wait(0).ok);
  launcher.call(kQueries + 1, "get_state");
  const CallAnswer after = launcher.wait(kQueries + 1);
  EXPECT_NE(after.json.find("\"busy\":false"), std::string::npos) << after.json;
  EXPECT_NE(after.json.find("\"installedVersion\":\"1.0.1\""), std::string::npos) << after.json;
}

TEST_F(Concurrency, OfTwoLongTasksStartedTogetherExactlyOneRuns) {
  // The slow client keeps the winner running while the loser asks, however
  // loaded the machine is.
  server_.publish_manifest(slow_base_client(), {patch_}, "", "1.0.1");
  // Started back to back, again and again: each time one wins the flag and
  // the other is refused at once, whichever thread gets there first.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(base_ / "Game");
    Launcher launcher(base_.path());
    launcher.call(0, "update_game");
    launcher.call(1, round % 2 ? "update_game" : "repair_game");
    const CallAnswer first = launcher.wait(0);
    const CallAnswer second = launcher.wait(1);
    EXPECT_NE(first.ok, second.ok) << first.json << " / " << second.json;
    EXPECT_TRUE(first == kBusy || second == kBusy) << first.json << " / " << second.json;
    launcher.wait_idle();
    EXPECT_EQ(read_file(base_ / "Game/vorn.exe"), "client 1.0.0");
    EXPECT_EQ(recorded().baseVersion, std::optional<std::string>("1.0.0"));
  }
}

TEST_F(Concurrency, FeedsAreServedBesideARepair) {
  // No repair index: the repair reinstalls the slow full client.
  server_.publish_manifest(slow_base_client(), {}, "", "1.0.0");
  Launcher launcher(base_.path());
  launcher.call(0, "repair_game");
  launcher.wait_for_event("download");
  for (std::size_t n = 1; n <= 4; ++n)
    launcher.call(n, "get_content");

  for (std::size_t n = 1; n <= 4; ++n) {
    EXPECT_EQ(launcher.wait(n),
              (CallAnswer{true,
                          "{\"news\":{\"items\":[\"n\"]},\"events\":{\"items\":[\"e\"]},"
                          "\"bosses\":{\"items\":[\"b\"]}}"}));
  }
  EXPECT_EQ(launcher.wait(0), (CallAnswer{true, "\"base-package\""}));
  EXPECT_EQ(read_file(launcher_dir(base_.path()) / "news.cache.json"),
            "{\n  \"items\": [\n    \"n\"\n  ]\n}");
  EXPECT_EQ(read_file(base_ / "Game/data/common.pak"), "common 1.0.0");
  EXPECT_EQ(recorded().installedVersion, "1.0.0");
}

// What a task's thread still does after the task itself has returned (the
// destruction of its thread-local state, the libraries' per-thread data) is
// over by the time the runtime reports idle: nothing of a task races the
// process's exit.
std::atomic<int> torn_down{0};
struct SlowThreadState {
  ~SlowThreadState() {
    std::this_thread::sleep_for(50ms);
    ++torn_down;
  }
};
thread_local SlowThreadState slow_thread_state;

TEST(TaskRuntime, AnIdleRuntimeHasNoTaskThreadLeft) {
  torn_down = 0;
  {
    platform::TaskRuntime runtime;
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(runtime.spawn([] { (void)&slow_thread_state; }));
    runtime.wait_idle();
    EXPECT_EQ(torn_down, 4);
    // Threads of ended tasks are reaped as new tasks start.
    ASSERT_TRUE(runtime.spawn([] {}));
    ASSERT_TRUE(runtime.spawn([] { (void)&slow_thread_state; }));
  }
  EXPECT_EQ(torn_down, 5);
}

}  // namespace
}  // namespace launcher::test
