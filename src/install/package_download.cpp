#include "install/package_download.hpp"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>

#include "install/http_fetch.hpp"
#include "platform/http_client.hpp"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

// A fast transfer is written (and reported) in pieces of this size, so the
// page gets a few events a second rather than one per network read.
constexpr std::size_t kChunkBytes = 1024 * 1024;
// A slow one is written at least this often, so the bar still moves.
constexpr auto kChunkInterval = std::chrono::milliseconds(250);
// Bytes asked of the socket per read.
constexpr std::size_t kReceiveBuffer = 512 * 1024;

LauncherError last_os_error() {
  return LauncherError::io_from_errno(errno != 0 ? errno : EIO);
}

class FileSink : public HttpBodySink {
 public:
  FileSink(AppHandle& app, const std::filesystem::path& destination, const std::string& label,
           std::uint64_t size_hint, const DownloadChunkObserver& on_chunk)
      : app_(app),
        destination_(destination),
        label_(label),
        size_hint_(size_hint),
        on_chunk_(on_chunk) {}

  bool on_head(const HttpHead& head) override {
    if (head.status == 404) {
      error_ = LauncherError::message("Arquivo de atualizacao nao encontrado no servidor: " +
                                      url_for_messages_);
      return false;
    }
    if (head.status >= 400 && head.status <= 599) {
      error_ = LauncherError::message("Falha HTTP ao baixar " + label_ + " em " +
                                      url_for_messages_ + ": " + http_status_error_text(head));
      return false;
    }
    total_ = head.content_length.value_or(size_hint_);
    // Unbuffered: every chunk reaches the file before its event goes out.
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    file_.open(destination_, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file_) {
      error_ = last_os_error();
      return false;
    }
    opened_ = true;
    buffer_.reserve(kChunkBytes + kReceiveBuffer);
    last_write_ = Clock::now();
    return true;
  }

  bool on_body(std::string_view piece) override {
    buffer_.append(piece);
    if (buffer_.size() >= kChunkBytes || Clock::now() - last_write_ >= kChunkInterval) {
      return write_pending();
    }
    return true;
  }

  // Writes what is held and reports it; false (with the error kept) when the
  // file refuses it.
  bool write_pending() {
    if (buffer_.empty() || error_)
      return !error_;
    received_ += buffer_.size();
    errno = 0;
    file_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    if (!file_) {
      error_ = last_os_error();
      return false;
    }
    if (on_chunk_)
      on_chunk_(buffer_);
    buffer_.clear();
    last_write_ = Clock::now();
    emit_progress(app_, "download", "Baixando " + label_, received_, total_);
    return true;
  }

  Result<void> finish() {
    if (!write_pending())
      return *error_;
    errno = 0;
    file_.flush();
    if (!file_)
      return last_os_error();
    file_.close();
    if (!file_)
      return last_os_error();
    return {};
  }

  void set_url_for_messages(const std::string& url) { url_for_messages_ = url; }
  const std::optional<LauncherError>& error() const { return error_; }
  bool opened() const { return opened_; }
  std::uint64_t received() const { return received_; }
  std::uint64_t total() const { return total_; }

 private:
  AppHandle& app_;
  const std::filesystem::path& destination_;
  const std::string& label_;
  std::uint64_t size_hint_;
  const DownloadChunkObserver& on_chunk_;
  std::string url_for_messages_;

  std::ofstream file_;
  bool opened_ = false;
  std::string buffer_;
  Clock::time_point last_write_;
  std::uint64_t received_ = 0;
  std::uint64_t total_ = 0;
  std::optional<LauncherError> error_;
};

}  // namespace

Result<void> download_file(AppHandle& app, const LauncherConfig& config, const std::string& url,
                           const std::filesystem::path& destination, const std::string& label,
                           std::uint64_t size_hint, const DownloadChunkObserver& on_chunk) {
  HttpGet request;
  request.url = url;
  request.headers.emplace_back("Accept-Encoding", "identity");
  request.decode_content = false;
  // Bounds the wait for the head and then each wait for more of the body: a
  // large package on a slow line must still finish, a dead line must not hang.
  request.idle_timeout = request_timeout(config);
  request.receive_buffer = kReceiveBuffer;

  FileSink sink(app, destination, label, size_hint, on_chunk);
  sink.set_url_for_messages(url);
  auto exchange = http_get(request, sink);
  if (sink.error())
    return *sink.error();

  if (exchange.is_error()) {
    const HttpFailure& failure = exchange.error();
    if (!sink.opened()) {
      return LauncherError::message("Falha ao baixar " + label + " em " + url + ": " +
                                    failure.text);
    }
    // What arrived before the break is on disk before it is reported.
    if (!sink.write_pending())
      return *sink.error();
    if (!failure.body_cut_short) {
      return LauncherError::message("Falha durante o download de " + label + ". Recebido " +
                                    std::to_string(sink.received()) + " de " +
                                    std::to_string(sink.total()) + " bytes. Erro: " + failure.text);
    }
  }
  if (!sink.opened()) {
    // A declined head always leaves an error; an accepted one opens the file.
    return LauncherError::message("Falha ao baixar " + label + " em " + url + ": " +
                                  "error sending request for url (" + url + ")");
  }
  TRY(sink.finish());
  if (sink.total() != 0 && sink.received() < sink.total()) {
    return LauncherError::message("Download incompleto de " + label + ". Recebido " +
                                  std::to_string(sink.received()) + " de " +
                                  std::to_string(sink.total()) + " bytes.");
  }
  return {};
}

}  // namespace launcher
