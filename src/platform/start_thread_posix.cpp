#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>
#include <exception>

#include "platform/start_thread.hpp"

namespace launcher::platform {

void name_this_thread(const std::string& name) {
  // Linux limits thread names to 15 characters.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

namespace {

struct ThreadJob {
  const std::function<void()>* body;
  std::string name;
  bool failed = false;
};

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

}  // namespace launcher::platform
