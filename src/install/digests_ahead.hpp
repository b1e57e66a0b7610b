#pragma once
// The SHA-256 of a list of files, computed ahead on the cores the process may
// use while its owner goes through the list in order and acts on each file.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/start_thread.hpp"

namespace launcher {

// What a file holds now: its digest, nothing when it does not exist (or whether
// it exists cannot be told), or the error that stopped its reading.
Result<std::optional<std::string>> digest_if_present(const std::filesystem::path& file);

class DigestsAhead {
 public:
  explicit DigestsAhead(std::vector<std::filesystem::path> files);
  DigestsAhead(const DigestsAhead&) = delete;
  DigestsAhead& operator=(const DigestsAhead&) = delete;
  // Stops the workers; a digest under way is finished first.
  ~DigestsAhead();

  // digest_if_present of file `index` as it was when a worker read it. While it
  // is not ready the caller digests the next files itself instead of idling.
  // Each index is taken once.
  Result<std::optional<std::string>> take(std::size_t index);

 private:
  using Outcome = Result<std::optional<std::string>>;

  // Digests the next file nobody has claimed yet; false when none is left.
  // Called and returning with the lock held.
  bool digest_next(std::unique_lock<std::mutex>& lock);

  std::vector<std::filesystem::path> files_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t next_ = 0;  // the first file nobody has claimed
  bool stopping_ = false;
  std::vector<std::optional<Outcome>> outcomes_;
  std::vector<std::exception_ptr> thrown_;
  // Last, so that the workers stop before what they use goes away.
  std::unique_ptr<platform::WorkerThreads> workers_;
};

}  // namespace launcher
