#include "install/digests_ahead.hpp"

#include <algorithm>
#include <exception>

#include "install/digest.hpp"

namespace launcher {

namespace fs = std::filesystem;

Result<std::optional<std::string>> digest_if_present(const fs::path& file) {
  std::error_code exists_error;
  if (!fs::exists(file, exists_error) || exists_error)
    return std::optional<std::string>();
  return std::optional<std::string>(TRY(sha256_file(file)));
}

DigestsAhead::DigestsAhead(std::vector<fs::path> files)
    : files_(std::move(files)), outcomes_(files_.size()), thrown_(files_.size()) {
  // The owner digests too while it waits, so one core means no thread at all.
  const std::size_t helpers =
      std::min(platform::usable_cores(), files_.size()) - (files_.empty() ? 0 : 1);
  if (helpers == 0)
    return;
  workers_ = std::make_unique<platform::WorkerThreads>(helpers, "digest", [this](std::size_t) {
    std::unique_lock lock(mutex_);
    while (!stopping_ && digest_next(lock)) {
    }
  });
}

DigestsAhead::~DigestsAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workers_.reset();
}

bool DigestsAhead::digest_next(std::unique_lock<std::mutex>& lock) {
  if (next_ >= files_.size())
    return false;
  const std::size_t index = next_++;
  lock.unlock();
  // Whatever ends a digest abnormally reaches the owner's thread as it would
  // have without workers.
  std::optional<Outcome> outcome;
  std::exception_ptr thrown;
  try {
    outcome.emplace(digest_if_present(files_[index]));
  } catch (...) {
    thrown = std::current_exception();
  }
  lock.lock();
  if (thrown)
    thrown_[index] = thrown;
  else
    outcomes_[index] = std::move(outcome);
  done_.notify_all();
  return true;
}

Result<std::optional<std::string>> DigestsAhead::take(std::size_t index) {
  std::unique_lock lock(mutex_);
  while (!outcomes_[index]) {
    if (thrown_[index])
      std::rethrow_exception(thrown_[index]);
    if (!digest_next(lock))
      done_.wait(lock);
  }
  Outcome outcome = std::move(*outcomes_[index]);
  outcomes_[index].reset();
  return outcome;
}

}  // namespace launcher
