#pragma once
// The one way a download reaches the disk: the body streams into a file in
// chunks, and observers see each chunk once it is written (a digest, the
// progress the page or the updater shows).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"
#include "platform/file_stream.hpp"
#include "platform/http_client.hpp"

namespace launcher {

class DownloadSinkObserver {
 public:
  virtual ~DownloadSinkObserver() = default;
  // The head was accepted and the file is open; the length the server announced.
  virtual void on_start(std::optional<std::uint64_t> content_length) { (void)content_length; }
  // One chunk, in order, after it reached the file.
  virtual void on_written(std::string_view chunk) = 0;
};

// Takes a written chunk's buffer once every observer has seen it and gives
// back an empty buffer to gather the next chunk in. A consumer that needs the
// bytes after the write (a digest on a thread of its own) keeps the buffer
// itself instead of a copy of it.
using DownloadChunkTaker = std::function<std::string(std::string chunk)>;

// How the body is gathered before a write: a fast transfer is written (and
// observed) in chunks of chunk_bytes, a slow one at least every interval.
struct DownloadPacing {
  std::size_t chunk_bytes = 0;
  std::chrono::milliseconds interval{0};
};

// Says why a head is refused; nothing accepts it.
using DownloadHeadCheck =
    std::function<std::optional<LauncherError>(const platform::HttpHead& head)>;

class FileDownloadSink final : public platform::HttpBodySink {
 public:
  FileDownloadSink(std::filesystem::path destination, DownloadPacing pacing,
                   DownloadHeadCheck check_head, std::vector<DownloadSinkObserver*> observers,
                   DownloadChunkTaker take_chunk = {});

  // Refuses a body larger than limit with too_large: as it arrives, the
  // bytes up to the limit written first, and with SizeLimit::AnnouncedToo
  // also by a longer announced length, before the file is made.
  enum class SizeLimit { Received, AnnouncedToo };
  void limit_size(std::uint64_t limit, LauncherError too_large,
                  SizeLimit check = SizeLimit::AnnouncedToo);

  bool on_head(const platform::HttpHead& head) override;
  bool on_body(std::string_view piece) override;

  // Writes what is held and tells the observers; the kept error when the file
  // refused it now or before.
  Result<void> flush();
  // Flushes and closes the file (a delayed write error shows here).
  Result<void> finish();

  // The first error of the head check or the file, if any.
  const std::optional<LauncherError>& error() const { return error_; }
  bool opened() const { return file_.has_value() || closed_; }
  std::uint64_t received() const { return received_; }
  std::optional<std::uint64_t> announced() const { return announced_; }

 private:
  std::filesystem::path destination_;
  DownloadPacing pacing_;
  DownloadHeadCheck check_head_;
  std::vector<DownloadSinkObserver*> observers_;
  DownloadChunkTaker take_chunk_;
  std::optional<std::uint64_t> size_limit_;
  LauncherError too_large_;
  SizeLimit size_check_ = SizeLimit::AnnouncedToo;

  std::optional<platform::FileStream> file_;
  bool closed_ = false;
  std::string pending_;
  std::chrono::steady_clock::time_point last_write_;
  std::uint64_t received_ = 0;
  std::optional<std::uint64_t> announced_;
  std::optional<LauncherError> error_;
};

}  // namespace launcher
