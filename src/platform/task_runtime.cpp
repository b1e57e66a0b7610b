#include "platform/task_runtime.hpp"

#include <cstdio>
#include <exception>
#include <thread>

namespace launcher {

TaskRuntime::~TaskRuntime() { wait_idle(); }

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  std::thread([this, task = std::move(task)]() mutable {
    try {
      task();
    } catch (const std::exception& e) {
      // Tasks report failures as values; an escaping exception is a bug.
      std::fprintf(stderr, "launcher: task ended abnormally: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "launcher: task ended abnormally\n");
    }
    // Drop the task's captures before reporting idle, so that wait_idle means
    // "everything the tasks owned is released".
    task = nullptr;
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace launcher
