#pragma once
// The SHA-256 of a stream digested on a thread of its own, so that digesting a
// download overlaps receiving and writing it instead of following each piece.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "net/digest.hpp"
#include "platform/start_thread.hpp"

namespace launcher {

class DigestBeside {
 public:
  static Result<std::unique_ptr<DigestBeside>> start();
  DigestBeside(const DigestBeside&) = delete;
  DigestBeside& operator=(const DigestBeside&) = delete;
  ~DigestBeside();

  // Takes the piece itself, not a copy, and gives back an emptied earlier one
  // (or a new empty text) to fill next. Waits only while a few pieces are
  // already queued, so memory stays flat however fast the pieces come.
  std::string hand_over(std::string piece);
  // The digest text of everything added (the text Sha256Stream gives).
  std::string finish();

 private:
  explicit DigestBeside(Sha256Stream stream) : stream_(std::move(stream)) {}
  void digest_queued();

  Sha256Stream stream_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queued_;
  std::vector<std::string> spare_;  // emptied pieces, kept for their capacity
  bool ending_ = false;
  std::unique_ptr<platform::WorkerThreads> worker_;  // none on one core
};

}  // namespace launcher
