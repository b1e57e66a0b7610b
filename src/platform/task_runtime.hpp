#pragma once
// The asynchronous runtime of the commands: every task gets a worker thread of
// its own at once, so no command ever waits for another and the thread that
// delivers page calls is never blocked. Blocking file work runs inline in the
// task, which is already off the page thread.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace launcher::platform {

class TaskRuntime {
 public:
  TaskRuntime() = default;
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  // Waits for the tasks still running: a task owns its resources to the end.
  ~TaskRuntime();

  // Starts task on a new worker thread and returns at once. When the system
  // refuses a new thread the task is not run (it is released here) and the
  // error is the system's description.
  Result<void, std::string> spawn(std::function<void()> task);
  // Blocks until every task spawned so far has ended, its thread included.
  void wait_idle();

  // Held by a task through a step that the process must not end in the
  // middle of, such as the launcher putting a new executable in its place.
  using ExitHold = std::shared_lock<std::shared_mutex>;
  ExitHold hold_exit();
  // For a process about to end whether its tasks are done or not: waits for
  // the holds under way and makes a later hold_exit() wait for good. Tells
  // whether every task has ended; when not, the caller ends the process
  // without destroying the runtime (or what its tasks use).
  bool close_for_exit();

 private:
  // Joins the threads whose tasks have ended; called without the lock.
  void join_ended();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  // Worker threads are joined, never detached: a thread still tearing down
  // (its thread-local state, the libraries' per-thread data) must not outlive
  // the runtime or race the process's exit.
  std::map<std::thread::id, std::thread> workers_;
  std::vector<std::thread::id> ended_;
  std::shared_mutex exit_gate_;
  // Released before the gate itself goes, when the runtime is destroyed.
  std::unique_lock<std::shared_mutex> exit_closed_;
};

}  // namespace launcher::platform
