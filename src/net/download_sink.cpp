#include "net/download_sink.hpp"

#include <utility>

namespace launcher {

FileDownloadSink::FileDownloadSink(std::filesystem::path destination, DownloadPacing pacing,
                                   DownloadHeadCheck check_head,
                                   std::vector<DownloadSinkObserver*> observers,
                                   DownloadChunkTaker take_chunk)
    : destination_(std::move(destination)),
      pacing_(pacing),
      check_head_(std::move(check_head)),
      observers_(std::move(observers)),
      take_chunk_(std::move(take_chunk)) {}

void FileDownloadSink::limit_size(std::uint64_t limit, LauncherError too_large, SizeLimit check) {
  size_limit_ = limit;
  too_large_ = std::move(too_large);
  size_check_ = check;
}

bool FileDownloadSink::on_head(const platform::HttpHead& head) {
  if (check_head_) {
    if (auto refused = check_head_(head)) {
      error_ = std::move(refused);
      return false;
    }
  }
  if (size_limit_ && size_check_ == SizeLimit::AnnouncedToo && head.content_length &&
      *head.content_length > *size_limit_) {
    error_ = too_large_;
    return false;
  }
  auto file = platform::FileStream::create_write(destination_);
  if (file.is_error()) {
    error_ = file.release_error();
    return false;
  }
  file_.emplace(file.release_value());
  announced_ = head.content_length;
  pending_.reserve(pacing_.chunk_bytes);
  last_write_ = std::chrono::steady_clock::now();
  for (DownloadSinkObserver* observer : observers_)
    observer->on_start(announced_);
  return true;
}

bool FileDownloadSink::on_body(std::string_view piece) {
  if (size_limit_ && received_ + pending_.size() + piece.size() > *size_limit_) {
    // The file ends where a body of the limit's size would have, as if the
    // transfer had broken off there; nothing past it reaches the disk.
    pending_.append(piece.substr(0, *size_limit_ - received_ - pending_.size()));
    if (flush().has_value())
      error_ = too_large_;
    return false;
  }
  pending_.append(piece);
  if (pending_.size() >= pacing_.chunk_bytes ||
      std::chrono::steady_clock::now() - last_write_ >= pacing_.interval) {
    return flush().has_value();
  }
  return true;
}

Result<void> FileDownloadSink::flush() {
  if (error_)
    return *error_;
  if (pending_.empty() || !file_)
    return {};
  if (auto written = file_->write_all(pending_.data(), pending_.size()); written.is_error()) {
    error_ = written.release_error();
    return *error_;
  }
  received_ += pending_.size();
  for (DownloadSinkObserver* observer : observers_)
    observer->on_written(pending_);
  if (take_chunk_) {
    pending_ = take_chunk_(std::move(pending_));
    pending_.clear();
    // Fresh buffers are sized once, so gathering a chunk never reallocates.
    if (pending_.capacity() < pacing_.chunk_bytes)
      pending_.reserve(pacing_.chunk_bytes);
  } else {
    pending_.clear();
  }
  last_write_ = std::chrono::steady_clock::now();
  return {};
}

Result<void> FileDownloadSink::finish() {
  TRY(flush());
  if (!file_)
    return {};
  auto closed = file_->close();
  file_.reset();
  closed_ = true;
  if (closed.is_error()) {
    error_ = closed.error();
    return closed.release_error();
  }
  return {};
}

}  // namespace launcher
