#include "platform/task_runtime.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

namespace launcher::platform {

TaskRuntime::~TaskRuntime() {
  wait_idle();
}

Result<void, std::string> TaskRuntime::spawn(std::function<void()> task) {
  // Threads of tasks that ended meanwhile are reaped here, so that a launcher
  // running for hours keeps none of them.
  join_ended();
  std::lock_guard lock(mutex_);
  // Started under the lock, so the worker is registered before it can end.
  std::thread worker;
  try {
    worker = std::thread([this, task = std::move(task)]() mutable {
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
      std::lock_guard ending(mutex_);
      ended_.push_back(std::this_thread::get_id());
      if (--running_ == 0)
        idle_.notify_all();
    });
  } catch (const std::system_error& e) {
    // Resource limits: the call that wanted the task is told, the count was
    // never raised, and everything else goes on.
    return e.code().message() + " (os error " + std::to_string(e.code().value()) + ")";
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  ++running_;
  const std::thread::id id = worker.get_id();
  workers_.emplace(id, std::move(worker));
  return {};
}

void TaskRuntime::wait_idle() {
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }
  join_ended();
}

TaskRuntime::ExitHold TaskRuntime::hold_exit() {
  return ExitHold(exit_gate_);
}

bool TaskRuntime::close_for_exit() {
  if (!exit_closed_.owns_lock())
    exit_closed_ = std::unique_lock(exit_gate_);
  std::lock_guard lock(mutex_);
  return running_ == 0;
}

void TaskRuntime::join_ended() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    for (const std::thread::id id : ended_) {
      auto found = workers_.find(id);
      ended.push_back(std::move(found->second));
      workers_.erase(found);
    }
    ended_.clear();
  }
  for (std::thread& thread : ended)
    thread.join();
}

}  // namespace launcher::platform
