// The runtime's part in the end of the process: closing it waits for a step
// that must not be cut short (the launcher replacing itself), never for the
// other tasks, which the process then leaves behind as a kill would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "platform/task_runtime.hpp"

namespace launcher {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntimeExit, WaitsForAHeldStepButNotForARunningDownload) {
  platform::TaskRuntime runtime;
  std::latch download_may_end{1};
  std::latch holding{1};
  std::latch install_may_end{1};
  std::atomic<bool> installed{false};
  ASSERT_TRUE(runtime.spawn([&] { download_may_end.wait(); }));
  ASSERT_TRUE(runtime.spawn([&] {
    const platform::TaskRuntime::ExitHold hold = runtime.hold_exit();
    holding.count_down();
    install_may_end.wait();
    installed = true;
  }));
  holding.wait();

  bool idle = true;
  bool installed_at_close = false;
  std::thread closing([&] {
    idle = runtime.close_for_exit();
    installed_at_close = installed;
  });
  // Closing has begun by now, and has to wait for the install to end.
  std::this_thread::sleep_for(100ms);
  install_may_end.count_down();
  closing.join();
  EXPECT_TRUE(installed_at_close);
  EXPECT_FALSE(idle) << "the download still runs";

  download_may_end.count_down();
  runtime.wait_idle();
  EXPECT_TRUE(runtime.close_for_exit());
}

}  // namespace
}  // namespace launcher
