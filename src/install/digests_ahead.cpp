#include "install/digests_ahead.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "net/digest.hpp"
#include "platform/folder_tree.hpp"

namespace launcher {

namespace fs = std::filesystem;

Result<std::optional<std::string>> digest_if_present(const fs::path& file) {
  if (!platform::path_exists(file))
    return std::optional<std::string>();
  return std::optional<std::string>(TRY(sha256_file(file)));
}

DigestsAhead::DigestsAhead(std::size_t count, FileAt file_at, std::size_t ahead)
    : count_(count),
      file_at_(std::move(file_at)),
      outcomes_(std::min(count, std::max<std::size_t>(ahead, 1))),
      thrown_(outcomes_.size()) {
  // The owner digests too while it waits, so one core means no thread at all.
  const std::size_t helpers = std::min(platform::usable_cores(), count) - (count == 0 ? 0 : 1);
  if (helpers == 0)
    return;
  workers_ = std::make_unique<platform::WorkerThreads>(helpers, "digest", [this](std::size_t) {
    std::unique_lock lock(mutex_);
    while (!stopping_ && next_ < count_) {
      if (!digest_next(lock))
        room_.wait(lock);
    }
  });
}

DigestsAhead::~DigestsAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  workers_.reset();
}

bool DigestsAhead::digest_next(std::unique_lock<std::mutex>& lock) {
  if (next_ >= count_ || next_ >= taken_ + outcomes_.size())
    return false;
  const std::size_t index = next_++;
  const std::size_t slot = index % outcomes_.size();
  lock.unlock();
  // Whatever ends a digest abnormally reaches the owner's thread as it would
  // have without workers.
  std::optional<Outcome> outcome;
  std::exception_ptr thrown;
  try {
    outcome.emplace(digest_if_present(file_at_(index)));
  } catch (...) {
    thrown = std::current_exception();
  }
  lock.lock();
  if (thrown)
    thrown_[slot] = thrown;
  else
    outcomes_[slot] = std::move(outcome);
  done_.notify_all();
  return true;
}

Result<std::optional<std::string>> DigestsAhead::take(std::size_t index) {
  std::unique_lock lock(mutex_);
  const std::size_t slot = index % outcomes_.size();
  while (!outcomes_[slot] && !thrown_[slot]) {
    if (!digest_next(lock))
      done_.wait(lock);
  }
  ++taken_;
  room_.notify_all();
  if (thrown_[slot])
    std::rethrow_exception(std::exchange(thrown_[slot], nullptr));
  Outcome outcome = std::move(*outcomes_[slot]);
  outcomes_[slot].reset();
  return outcome;
}

}  // namespace launcher
