#pragma once
// The asynchronous runtime of the commands: every task gets a worker thread of
// its own at once, so no command ever waits for another and the thread that
// delivers page calls is never blocked. Blocking file work runs inline in the
// task, which is already off the page thread.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace launcher {

class TaskRuntime {
 public:
  TaskRuntime() = default;
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  // Waits for the tasks still running: a task owns its resources to the end.
  ~TaskRuntime();

  // Starts task on a new worker thread and returns at once.
  void spawn(std::function<void()> task);
  // Blocks until every task spawned so far has ended.
  void wait_idle();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace launcher
