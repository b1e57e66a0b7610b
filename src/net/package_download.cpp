#include "net/package_download.hpp"

#include <chrono>
#include <optional>
#include <vector>

#include "net/download_sink.hpp"
#include "net/http_fetch.hpp"
#include "platform/http_client.hpp"

namespace launcher {
namespace {

// A fast transfer is written (and reported) in pieces of this size, so the
// page gets a few events a second rather than one per network read.
constexpr std::size_t kChunkBytes = 1024 * 1024;
// A slow one is written at least this often, so the bar still moves.
constexpr auto kChunkInterval = std::chrono::milliseconds(250);
// Bytes asked of the socket per read.
constexpr std::size_t kReceiveBuffer = 512 * 1024;

// The page's progress: one "download" event per chunk on disk, against the
// announced length or, without one, the size the manifest gave.
class ProgressEvents final : public DownloadSinkObserver {
 public:
  ProgressEvents(AppHandle& app, const std::string& label, std::uint64_t size_hint)
      : app_(app), label_(label), total_(size_hint) {}

  void on_start(std::optional<std::uint64_t> content_length) override {
    total_ = content_length.value_or(total_);
  }
  void on_written(std::string_view chunk) override {
    received_ += chunk.size();
    emit_progress(app_, "download", "Baixando " + label_, received_, total_);
  }
  std::uint64_t total() const { return total_; }

 private:
  AppHandle& app_;
  const std::string& label_;
  std::uint64_t total_;
  std::uint64_t received_ = 0;
};

}  // namespace

Result<void> download_file(AppHandle& app, const LauncherConfig& config, const std::string& url,
                           const std::filesystem::path& destination, const std::string& label,
                           std::optional<std::uint64_t> size, DownloadChunkTaker take_chunk) {
  platform::HttpGet request;
  request.url = url;
  request.headers.emplace_back("Accept-Encoding", "identity");
  request.decode_content = false;
  // Bounds the wait for the head and then each wait for more of the body: a
  // large package on a slow line must still finish, a dead line must not hang.
  request.idle_timeout = request_timeout(config);
  request.receive_buffer = kReceiveBuffer;

  // A publisher writes 0 where it knows no size: that is no size, neither a
  // bound nor a total.
  const std::uint64_t size_hint = size.value_or(0);
  ProgressEvents progress(app, label, size_hint);
  const std::string shown = platform::shown_address(url);
  const auto check_head = [&](const platform::HttpHead& head) -> std::optional<LauncherError> {
    if (head.status == 404)
      return LauncherError::message("Arquivo de atualizacao nao encontrado no servidor: " + shown);
    if (head.status >= 400 && head.status <= 599) {
      return LauncherError::message("Falha HTTP ao baixar " + label + " em " + shown + ": " +
                                    platform::http_status_error_text(head));
    }
    return std::nullopt;
  };
  FileDownloadSink sink(destination, {kChunkBytes, kChunkInterval}, check_head, {&progress},
                        std::move(take_chunk));
  // A body past the size the manifest or the repair index gives can only fail
  // its digest, and an endless one would fill the disk first: it ends the
  // download as soon as its first byte too many arrives. Its announced length
  // is not refused ahead: that length is told as the total, and a body that
  // keeps within the size ends as the download always has.
  if (size_hint != 0) {
    const std::string bytes = std::to_string(size_hint);
    sink.limit_size(size_hint,
                    LauncherError::message("Falha durante o download de " + label + ". Recebido " +
                                           bytes + " de " + bytes +
                                           " bytes. Erro: resposta maior que o tamanho esperado "
                                           "de " +
                                           bytes + " bytes"),
                    FileDownloadSink::SizeLimit::Received);
  }
  auto exchange = platform::http_get(request, sink);
  if (sink.error())
    return *sink.error();

  if (exchange.is_error()) {
    const platform::HttpFailure& failure = exchange.error();
    if (!sink.opened()) {
      return LauncherError::message("Falha ao baixar " + label + " em " + shown + ": " +
                                    failure.text);
    }
    // What arrived before the break is on disk before it is reported.
    TRY(sink.flush());
    if (!failure.body_cut_short) {
      return LauncherError::message(
          "Falha durante o download de " + label + ". Recebido " + std::to_string(sink.received()) +
          " de " + std::to_string(progress.total()) + " bytes. Erro: " + failure.text);
    }
  }
  if (!sink.opened()) {
    // A declined head always leaves an error; an accepted one opens the file.
    return LauncherError::message("Falha ao baixar " + label + " em " + shown + ": " +
                                  "error sending request for url (" + shown + ")");
  }
  TRY(sink.finish());
  if (progress.total() != 0 && sink.received() < progress.total()) {
    return LauncherError::message("Download incompleto de " + label + ". Recebido " +
                                  std::to_string(sink.received()) + " de " +
                                  std::to_string(progress.total()) + " bytes.");
  }
  return {};
}

}  // namespace launcher
