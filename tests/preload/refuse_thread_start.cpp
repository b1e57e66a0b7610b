// Preloaded into a process under test to play a system at its thread limit:
// the first REFUSED_THREAD_STARTS calls of pthread_create fail with EAGAIN
// ("all": every call), later ones start their thread as usual.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> refused{0};

bool refuse_this_one() {
  const char* setting = std::getenv("REFUSED_THREAD_STARTS");
  if (setting == nullptr)
    return false;
  if (std::strcmp(setting, "all") == 0)
    return true;
  return refused.fetch_add(1) < std::atol(setting);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  if (refuse_this_one())
    return EAGAIN;
  static const auto next = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
  return next(thread, attributes, start, argument);
}
