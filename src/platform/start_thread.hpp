#pragma once
// Threads with a chosen stack size and name, and groups of worker threads that
// share one job, all joined by their owner.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace launcher::platform {

enum class ThreadOutcome { Finished, Failed };

// Runs body on a new thread of stack_size bytes and waits for it. The error is
// the system's description when the thread cannot be created; Failed when the
// body ended abnormally (it threw).
Result<ThreadOutcome, std::string> run_on_new_thread(std::size_t stack_size,
                                                     const std::string& name,
                                                     const std::function<void()>& body);

// How many cores this process may run on (its CPU affinity, which a container
// or `taskset` narrows), at least 1. Work spread over more threads than this
// only queues on the same cores.
std::size_t usable_cores();

// Up to `count` threads running body(worker) side by side, worker counting from
// 1 (0 is left for the owner's own thread, which may take a share of the work).
// The system may refuse some threads: bodies must pull their work from a shared
// queue, so that whoever started gets it done. Joined by join() or the
// destructor; an exception that ends a body is kept and rethrown by join() on
// the owner's thread.
class WorkerThreads {
 public:
  struct Worker;

  WorkerThreads(std::size_t count, const std::string& name,
                std::function<void(std::size_t worker)> body);
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  // Joins without rethrowing.
  ~WorkerThreads();

  std::size_t started() const { return threads_.size(); }
  void join();

 private:
  std::function<void(std::size_t)> body_;
  std::vector<std::unique_ptr<Worker>> threads_;
};

// Gives the calling thread a name that debuggers and crash reports show; a
// system without a call for it keeps the thread unnamed.
void name_this_thread(const std::string& name);

}  // namespace launcher::platform
