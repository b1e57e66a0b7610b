// Threads on Windows. The affinity mask covers the process's processor group,
// which is where Windows keeps a process's threads unless told otherwise.
#include <windows.h>

#include <bit>
#include <cstdint>
#include <exception>

#include "platform/start_thread.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {
namespace {

struct ThreadJob {
  const std::function<void()>* body;
  bool failed = false;
};

// Names show in debuggers and crash reports; older systems have no call for it.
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
    return win32::error_message(error) + " (os error " + std::to_string(error) + ")";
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

struct WorkerThreads::Worker {
  const std::function<void(std::size_t)>* body = nullptr;
  std::size_t index = 0;
  std::string name;
  HANDLE thread = nullptr;
  bool joined = false;
  std::exception_ptr failure;
};

namespace {

DWORD WINAPI worker_main(void* argument) {
  auto* worker = static_cast<WorkerThreads::Worker*>(argument);
  name_this_thread(worker->name);
  try {
    (*worker->body)(worker->index);
  } catch (...) {
    worker->failure = std::current_exception();
  }
  return 0;
}

void wait_for(WorkerThreads::Worker& worker) {
  if (worker.joined)
    return;
  ::WaitForSingleObject(worker.thread, INFINITE);
  ::CloseHandle(worker.thread);
  worker.joined = true;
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
    worker->thread = ::CreateThread(nullptr, 0, &worker_main, worker.get(), 0, nullptr);
    if (worker->thread == nullptr)
      break;  // the threads started so far share the work
    threads_.push_back(std::move(worker));
  }
}

WorkerThreads::~WorkerThreads() {
  for (auto& worker : threads_)
    wait_for(*worker);
}

void WorkerThreads::join() {
  std::exception_ptr first;
  for (auto& worker : threads_) {
    wait_for(*worker);
    if (!first)
      first = worker->failure;
  }
  if (first)
    std::rethrow_exception(first);
}

}  // namespace launcher::platform
