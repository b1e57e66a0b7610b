#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>
#include <exception>

#include "platform/start_thread.hpp"

namespace launcher::platform {
namespace {

struct ThreadJob {
  const std::function<void()>* body;
  std::string name;
  bool failed = false;
};

void name_this_thread(const std::string& name) {
  // Linux limits thread names to 15 characters.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void* thread_main(void* argument) {
  auto* job = static_cast<ThreadJob*>(argument);
  name_this_thread(job->name);
  try {
    (*job->body)();
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

Result<ThreadOutcome, std::string> run_on_new_thread(std::size_t stack_size,
                                                     const std::string& name,
                                                     const std::function<void()>& body) {
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0)
    error = pthread_attr_setstacksize(&attributes, stack_size);
  ThreadJob job{&body, name};
  pthread_t thread{};
  if (error == 0)
    error = pthread_create(&thread, &attributes, &thread_main, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
  pthread_join(thread, nullptr);
  return job.failed ? ThreadOutcome::Failed : ThreadOutcome::Finished;
}

std::size_t usable_cores() {
#ifdef __linux__
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0)
      return static_cast<std::size_t>(count);
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

struct WorkerThreads::Worker {
  const std::function<void(std::size_t)>* body = nullptr;
  std::size_t index = 0;
  std::string name;
  pthread_t thread{};
  bool joined = false;
  std::exception_ptr failure;
};

namespace {

void* worker_main(void* argument) {
  auto* worker = static_cast<WorkerThreads::Worker*>(argument);
  name_this_thread(worker->name);
  try {
    (*worker->body)(worker->index);
  } catch (...) {
    worker->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

WorkerThreads::WorkerThreads(std::size_t count, const std::string& name,
                             std::function<void(std::size_t)> body)
    : body_(std::move(body)) {
  threads_.reserve(count);
  for (std::size_t i = 1; i <= count; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->body = &body_;
    worker->index = i;
    worker->name = name;
    if (pthread_create(&worker->thread, nullptr, &worker_main, worker.get()) != 0)
      break;  // the threads started so far share the work
    threads_.push_back(std::move(worker));
  }
}

WorkerThreads::~WorkerThreads() {
  for (auto& worker : threads_) {
    if (!worker->joined)
      pthread_join(worker->thread, nullptr);
  }
}

void WorkerThreads::join() {
  std::exception_ptr first;
  for (auto& worker : threads_) {
    if (!worker->joined) {
      pthread_join(worker->thread, nullptr);
      worker->joined = true;
    }
    if (!first)
      first = worker->failure;
  }
  if (first)
    std::rethrow_exception(first);
}

}  // namespace launcher::platform
