#pragma once
// The first failure of a floor program's workers: the others stop at the next
// file, and the program reports this one.
#include <atomic>
#include <mutex>
#include <string>

inline std::mutex failure_mutex;
inline std::string failure;
inline std::atomic<bool> failed{false};

inline void fail(const std::string& text) {
  std::lock_guard lock(failure_mutex);
  if (failure.empty())
    failure = text;
  failed = true;
}
