// Threads on Windows. The affinity mask covers the process's processor group,
// which is where Windows keeps a process's threads unless told otherwise.
#include <windows.h>

#include <bit>
#include <cstdint>
#include <exception>

#include "platform/start_thread.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {

// Older systems have no call for naming a thread.
void name_this_thread(const std::string& name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr)
    return;
  const auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description == nullptr)
    return;
  const std::wstring wide(name.begin(), name.end());
  set_description(::GetCurrentThread(), wide.c_str());
}

namespace {

struct ThreadJob {
  const std::function<void()>* body;
  bool failed = false;
};

DWORD WINAPI thread_main(void* argument) {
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
  const std::function<void()> named = [&] {
    name_this_thread(name);
    body();
  };
  ThreadJob job{&named};
  HANDLE thread = ::CreateThread(nullptr, stack_size, &thread_main, &job,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    const DWORD error = ::GetLastError();
    return error_message(error) + " (os error " + std::to_string(error) + ")";
  }
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return job.failed ? ThreadOutcome::Failed : ThreadOutcome::Finished;
}

std::size_t usable_cores() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process_mask)));
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace launcher::platform
