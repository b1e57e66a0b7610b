#pragma once
// The SHA-256 of a list of files, computed ahead on the cores the process may
// use while its owner goes through the list in order and acts on each file.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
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

// How far the workers may run ahead of the owner. A list may hold millions of
// files; what is kept for those digested but not yet taken stays this small.
inline constexpr std::size_t kDigestsAhead = 4096;

class DigestsAhead {
 public:
  // The files are named by file_at(0) to file_at(count - 1), asked for on the
  // workers' threads when their turn comes, so a long list is never copied.
  using FileAt = std::function<std::filesystem::path(std::size_t)>;
  DigestsAhead(std::size_t count, FileAt file_at, std::size_t ahead = kDigestsAhead);
  DigestsAhead(const DigestsAhead&) = delete;
  DigestsAhead& operator=(const DigestsAhead&) = delete;
  // Stops the workers; a digest under way is finished first.
  ~DigestsAhead();

  // digest_if_present of file `index` as it was when a worker read it. While it
  // is not ready the caller digests the next files itself instead of idling.
  // The files are taken once each, in list order.
  Result<std::optional<std::string>> take(std::size_t index);

 private:
  using Outcome = Result<std::optional<std::string>>;

  // Digests the next file nobody has claimed yet, if the workers are not
  // already `ahead` files past the owner; false when there is no such file.
  // Called and returning with the lock held.
  bool digest_next(std::unique_lock<std::mutex>& lock);

  const std::size_t count_;
  FileAt file_at_;
  std::mutex mutex_;
  std::condition_variable done_;  // an outcome is ready
  std::condition_variable room_;  // the owner took one, or the workers stop
  std::size_t next_ = 0;          // the first file nobody has claimed
  std::size_t taken_ = 0;         // the files the owner has taken
  bool stopping_ = false;
  // File i's outcome waits in slot i % size until it is taken.
  std::vector<std::optional<Outcome>> outcomes_;
  std::vector<std::exception_ptr> thrown_;
  // Last, so that the workers stop before what they use goes away.
  std::unique_ptr<platform::WorkerThreads> workers_;
};

}  // namespace launcher
