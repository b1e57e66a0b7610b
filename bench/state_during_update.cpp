// How fast get_state answers while an update runs in the same process, the
// way the window's bridge calls both: every call goes through handle_invoke
// on one task runtime.
//
//   bench-state-during-update --base DIR [--samples N] [--interval-us N] [--idle 1]
//
// DIR is a launcher folder whose manifest makes update_game install the full
// client. The update is started, get_state is called every interval until it
// has answered N times while the update was running (the game and temp folders
// are removed and the update started again when one ends too soon), and one
// line of JSON gives the latencies in milliseconds. With --idle 1 no update
// runs: the same calls on a quiet launcher, for comparison.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/dispatch.hpp"

namespace {

using namespace launcher;
using Clock = std::chrono::steady_clock;

class CountingApp : public AppHandle {
 public:
  void emit(std::string_view, std::string) override { ++events; }
  std::atomic<std::size_t> events{0};
};

// Answered once; the waiter sees whether it was ok.
class Answer : public InvokeResolver {
 public:
  void resolve(std::string json) override { finish(true, std::move(json)); }
  void reject(std::string json) override { finish(false, std::move(json)); }

  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return done_changed_.wait_for(lock, limit, [this] { return done_; });
  }
  bool done() {
    std::lock_guard lock(mutex_);
    return done_;
  }
  bool ok() {
    std::lock_guard lock(mutex_);
    return ok_;
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  Clock::time_point finished_at() {
    std::lock_guard lock(mutex_);
    return at_;
  }

 private:
  void finish(bool ok, std::string text) {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    done_ = true;
    ok_ = ok;
    text_ = std::move(text);
    at_ = now;
    done_changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  bool ok_ = false;
  std::string text_;
  Clock::time_point at_;
};

double percentile(std::vector<double> values, double share) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path base;
  std::size_t wanted = 1000;
  long interval_us = 2000;
  bool idle = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--base")
      base = argv[i + 1];
    else if (name == "--samples")
      wanted = std::strtoul(argv[i + 1], nullptr, 10);
    else if (name == "--interval-us")
      interval_us = std::strtol(argv[i + 1], nullptr, 10);
    else if (name == "--idle")
      idle = std::string_view(argv[i + 1]) == "1";
  }
  if (base.empty()) {
    std::fputs("usage: bench-state-during-update --base DIR [--samples N] [--interval-us N]\n",
               stderr);
    return 2;
  }

  CountingApp app;
  LauncherState state(base);
  platform::TaskRuntime runtime;
  const InvokeContext context{state, app, platform::system_process_control(), runtime};

  std::vector<double> latencies_ms;
  std::size_t rounds = 0;
  double update_seconds = 0;
  while (latencies_ms.size() < wanted && rounds < 20) {
    ++rounds;
    std::error_code ignored;
    std::filesystem::remove_all(base / "Game", ignored);
    std::filesystem::remove_all(base / "temp", ignored);

    auto update = std::make_shared<Answer>();
    const Clock::time_point update_start = Clock::now();
    if (idle)
      update->resolve("null");  // the same calls with nothing else running, for comparison
    else
      handle_invoke(context, Invoke{"update_game", JsonValue::Object{}, update});
    while (latencies_ms.size() < wanted && (idle || !update->done())) {
      auto answer = std::make_shared<Answer>();
      const Clock::time_point sent = Clock::now();
      handle_invoke(context, Invoke{"get_state", JsonValue::Object{}, answer});
      if (!answer->wait_for(std::chrono::seconds(30)) || !answer->ok()) {
        std::fprintf(stderr, "get_state failed: %s\n", answer->text().c_str());
        return 1;
      }
      // Only answers given while the update was still running count.
      if (idle || !update->done() || update->finished_at() > answer->finished_at()) {
        latencies_ms.push_back(
            std::chrono::duration<double, std::milli>(answer->finished_at() - sent).count());
      }
      std::this_thread::sleep_for(std::chrono::microseconds(interval_us));
    }
    update->wait_for(std::chrono::minutes(30));
    if (!update->ok()) {
      std::fprintf(stderr, "update_game failed: %s\n", update->text().c_str());
      return 1;
    }
    update_seconds += std::chrono::duration<double>(update->finished_at() - update_start).count();
  }
  runtime.wait_idle();

  std::printf(
      "{\"samples\":%zu,\"rounds\":%zu,\"update_seconds\":%.3f,\"p50_ms\":%.3f,\"p99_ms\":%.3f,"
      "\"max_ms\":%.3f}\n",
      latencies_ms.size(), rounds, update_seconds, percentile(latencies_ms, 0.5),
      percentile(latencies_ms, 0.99), percentile(latencies_ms, 1.0));
  return latencies_ms.size() >= wanted ? 0 : 1;
}
