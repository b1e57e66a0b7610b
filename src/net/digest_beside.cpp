#include "net/digest_beside.hpp"

namespace launcher {

namespace {

constexpr std::size_t kMostQueued = 4;

}  // namespace

Result<std::unique_ptr<DigestBeside>> DigestBeside::start() {
  std::unique_ptr<DigestBeside> digest(new DigestBeside(TRY(Sha256Stream::start())));
  // On one core a second thread would only take turns with the first.
  if (platform::usable_cores() > 1) {
    DigestBeside* self = digest.get();
    digest->worker_ = std::make_unique<platform::WorkerThreads>(
        1, "digest", [self](std::size_t) { self->digest_queued(); });
    if (digest->worker_->started() == 0)
      digest->worker_.reset();
  }
  return digest;
}

DigestBeside::~DigestBeside() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  worker_.reset();
}

std::string DigestBeside::hand_over(std::string piece) {
  if (!worker_) {
    stream_.add(piece);
    piece.clear();
    return piece;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_.size() < kMostQueued; });
  queued_.push_back(std::move(piece));
  changed_.notify_all();
  std::string empty;
  if (!spare_.empty()) {
    empty = std::move(spare_.back());
    spare_.pop_back();
  }
  return empty;
}

void DigestBeside::digest_queued() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || ending_; });
    if (queued_.empty())
      return;
    std::string piece = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    stream_.add(piece);
    piece.clear();
    lock.lock();
    spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

std::string DigestBeside::finish() {
  if (worker_) {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    worker_->join();
    worker_.reset();
  }
  return stream_.finish();
}

}  // namespace launcher
