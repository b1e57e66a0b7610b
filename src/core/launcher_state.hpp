#pragma once
// The one piece of state that all commands share.
#include <filesystem>
#include <mutex>
#include <optional>
#include <type_traits>

namespace launcher {

// A value behind a mutex that breaks for good when a holder fails while holding
// it (an exception leaves the locked region). Every later lock reports the
// broken state, so that a task that died half-way cannot leave the launcher
// believing nothing happened. std::mutex has no such state; this models it.
template <typename T>
class BreakableMutex {
 public:
  explicit BreakableMutex(T value) : value_(std::move(value)) {}

  // Runs fn(value) under the lock and gives its result, or nothing when the
  // mutex is broken (fn is then not run). An exception from fn breaks the
  // mutex and goes on to the caller.
  template <typename F>
  auto with_lock(F&& fn) -> std::optional<std::invoke_result_t<F, T&>> {
    std::lock_guard lock(mutex_);
    if (broken_)
      return std::nullopt;
    try {
      return fn(value_);
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

  // The same for readers of a shared const state; the lock is mutable state.
  template <typename F>
  auto with_lock(F&& fn) const -> std::optional<std::invoke_result_t<F, const T&>> {
    std::lock_guard lock(mutex_);
    if (broken_)
      return std::nullopt;
    try {
      return fn(value_);
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

  bool is_broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  mutable std::mutex mutex_;
  T value_;
  mutable bool broken_ = false;
};

struct LauncherState {
  explicit LauncherState(std::filesystem::path base) : base_dir(std::move(base)), busy(false) {}

  // Fixed at start-up; read without a lock.
  const std::filesystem::path base_dir;
  // True while an update or repair runs. Held only to read or to test-and-set.
  BreakableMutex<bool> busy;
};

// The folder of the running executable, or "." when that cannot be known.
std::filesystem::path resolve_base_dir();

}  // namespace launcher
