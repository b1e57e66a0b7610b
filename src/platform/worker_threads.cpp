// The worker groups are the same everywhere; only naming a thread differs by
// platform (start_thread_posix.cpp, start_thread_windows.cpp).
#include <exception>
#include <system_error>
#include <thread>

#include "platform/start_thread.hpp"

namespace launcher::platform {

struct WorkerThreads::Worker {
  std::thread thread;
  std::exception_ptr failure;
};

WorkerThreads::WorkerThreads(std::size_t count, const std::string& name,
                             std::function<void(std::size_t)> body)
    : body_(std::move(body)) {
  threads_.reserve(count);
  for (std::size_t i = 1; i <= count; ++i) {
    auto worker = std::make_unique<Worker>();
    Worker* const started = worker.get();
    try {
      started->thread = std::thread([this, started, i, name] {
        name_this_thread(name);
        try {
          body_(i);
        } catch (...) {
          started->failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      break;  // the system refused a thread: those started so far share the work
    }
    threads_.push_back(std::move(worker));
  }
}

WorkerThreads::~WorkerThreads() {
  for (auto& worker : threads_) {
    if (worker->thread.joinable())
      worker->thread.join();
  }
}

void WorkerThreads::join() {
  std::exception_ptr first;
  for (auto& worker : threads_) {
    if (worker->thread.joinable())
      worker->thread.join();
    if (!first)
      first = worker->failure;
  }
  if (first)
    std::rethrow_exception(first);
}

}  // namespace launcher::platform
