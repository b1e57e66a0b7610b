#include <process.h>

#include "platform/start_thread.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {
namespace {

struct ThreadJob {
  const std::function<void()>* body;
  bool failed = false;
};

unsigned __stdcall thread_main(void* argument) {
  auto* job = static_cast<ThreadJob*>(argument);
  try {
    (*job->body)();
  } catch (...) {
    job->failed = true;
  }
  return 0;
}

}  // namespace

Result<ThreadOutcome, std::string> run_on_new_thread(std::size_t stack_size,
                                                     const std::string& name,
                                                     const std::function<void()>& body) {
  ThreadJob job{&body};
  // The size is reserved, not committed, as on Linux.
  const std::uintptr_t started =
      ::_beginthreadex(nullptr, static_cast<unsigned>(stack_size), &thread_main, &job,
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (started == 0) {
    const DWORD error = ::GetLastError();
    return win32::error_message(error) + " (os error " + std::to_string(error) + ")";
  }
  win32::Handle thread(reinterpret_cast<HANDLE>(started));
  // The thread stays unnamed: naming needs a call that these headers lack.
  (void)name;
  ::WaitForSingleObject(thread.get(), INFINITE);
  return job.failed ? ThreadOutcome::Failed : ThreadOutcome::Finished;
}

}  // namespace launcher::platform
