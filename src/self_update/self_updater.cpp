#include "self_update/self_updater.hpp"

#include <chrono>
#include <mutex>

#include "base/text.hpp"
#include "net/download_sink.hpp"
#include "platform/executable_path.hpp"
#include "platform/folder_tree.hpp"
#include "platform/http_client.hpp"
#include "platform/launcher_replacement.hpp"
#include "self_update/minisign.hpp"
#include "self_update/semantic_version.hpp"
#include "self_update/update_description.hpp"

namespace launcher {
namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(30);
// The description is a few hundred bytes; anything this large is not one.
constexpr std::size_t kDescriptionLimit = 1024 * 1024;
// The package is written, and its progress goes to the page, per this many
// bytes or at least this often.
constexpr std::size_t kProgressBytes = 64 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// The release signs the version along with the package, as minisign's trusted
// comment "version:<version>": a package signed for one version cannot be
// offered as another (an old, vulnerable build announced as a new one).
constexpr std::string_view kVersionCommentPrefix = "version:";

class DescriptionBody : public platform::HttpBodySink {
 public:
  bool on_head(const platform::HttpHead& head) override {
    status_ = head.status;
    return true;
  }
  bool on_body(std::string_view piece) override {
    if (body_.size() + piece.size() > kDescriptionLimit) {
      too_large_ = true;
      return false;
    }
    body_.append(piece);
    return true;
  }
  long status() const { return status_; }
  const std::string& body() const { return body_; }
  bool too_large() const { return too_large_; }

 private:
  long status_ = 0;
  std::string body_;
  bool too_large_ = false;
};

Result<std::string> fetch_description(const std::string& url) {
  platform::HttpGet request;
  request.url = url;
  request.headers.emplace_back("Accept", "application/json");
  request.decode_content = true;
  request.total_timeout = kRequestTimeout;
  DescriptionBody answer;
  auto exchange = platform::http_get(request, answer);
  const std::string shown = platform::shown_address(url);
  if (answer.too_large()) {
    return LauncherError::message("Descricao de atualizacao do launcher grande demais em " + shown +
                                  ".");
  }
  if (exchange.is_error()) {
    const platform::HttpFailure& failure = exchange.error();
    const bool before_head = failure.kind == platform::HttpFailureKind::Builder ||
                             failure.kind == platform::HttpFailureKind::Request ||
                             failure.kind == platform::HttpFailureKind::Redirect;
    return LauncherError::message(
        (before_head ? "Falha ao acessar " : "Falha ao ler resposta de ") + shown + ": " +
        failure.text);
  }
  if (answer.status() < 200 || answer.status() > 299) {
    return LauncherError::message("Falha HTTP " + std::to_string(answer.status()) + " em " + shown +
                                  ".");
  }
  return lossy_utf8(answer.body());
}

// Tells the updater's observer about the package as it reaches the disk.
class ObserverProgress final : public DownloadSinkObserver {
 public:
  explicit ObserverProgress(DownloadObserver& observer) : observer_(observer) {}
  void on_start(std::optional<std::uint64_t> content_length) override {
    observer_.started(content_length);
  }
  void on_written(std::string_view chunk) override { observer_.progress(chunk.size()); }

 private:
  DownloadObserver& observer_;
};

std::string counts_text(std::uint64_t received, std::optional<std::uint64_t> announced) {
  return "Recebido " + std::to_string(received) + " de " +
         (announced ? std::to_string(*announced) : std::string("?")) + " bytes.";
}

// size_limit: the most a package may hold, when its signature bounds it.
Result<void> download_package(const std::string& url, const std::filesystem::path& destination,
                              std::optional<std::uint64_t> size_limit, DownloadObserver& observer) {
  platform::HttpGet request;
  request.url = url;
  request.headers.emplace_back("Accept-Encoding", "identity");
  // A large package on a slow line must still finish; a dead line must not hang.
  request.idle_timeout = kRequestTimeout;
  request.receive_buffer = 256 * 1024;

  ObserverProgress progress(observer);
  const std::string shown = platform::shown_address(url);
  const auto check_head = [&shown](const platform::HttpHead& head) -> std::optional<LauncherError> {
    if (head.status < 200 || head.status > 299) {
      return LauncherError::message("Falha HTTP " + std::to_string(head.status) +
                                    " ao baixar o launcher em " + shown + ".");
    }
    return std::nullopt;
  };
  FileDownloadSink sink(destination, {kProgressBytes, kProgressInterval}, check_head, {&progress});
  if (size_limit)
    sink.limit_size(*size_limit, legacy_signature_too_large());
  auto exchange = platform::http_get(request, sink);
  auto finished = sink.finish();
  if (sink.error())
    return *sink.error();
  // A connection closed before the announced length is told as an
  // incomplete download below, with its counts.
  if (exchange.is_error() && !exchange.error().body_cut_short) {
    const platform::HttpFailure& failure = exchange.error();
    if (!sink.opened()) {
      return LauncherError::message("Falha ao baixar o launcher em " + shown + ": " + failure.text);
    }
    return LauncherError::message("O download do launcher foi interrompido. " +
                                  counts_text(sink.received(), sink.announced()) +
                                  " Erro: " + failure.text);
  }
  TRY(finished);
  if (sink.announced() && sink.received() != *sink.announced()) {
    return LauncherError::message("Download do launcher incompleto. " +
                                  counts_text(sink.received(), sink.announced()));
  }
  observer.finished();
  return {};
}

// The downloaded package on disk, removed unless the operation that holds it
// succeeds: a package that failed anywhere, even by an exception, stays nowhere.
class StagedPackage {
 public:
  explicit StagedPackage(std::filesystem::path path) : path_(std::move(path)) {}
  StagedPackage(const StagedPackage&) = delete;
  StagedPackage& operator=(const StagedPackage&) = delete;
  ~StagedPackage() {
    if (!kept_)
      (void)platform::remove_entry(path_);  // nothing to tell: the update failed already
  }
  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

class MinisignSelfUpdater final : public SelfUpdater {
 public:
  explicit MinisignSelfUpdater(SelfUpdateSettings settings) : settings_(std::move(settings)) {}

  Result<std::optional<AvailableUpdate>> check() override {
    // One address only: there is no second endpoint to fall back to.
    if (settings_.endpoints.empty())
      return LauncherError::message("Nenhum endereco de atualizacao do launcher configurado.");
    const std::string& url = settings_.endpoints.front();
    const auto current = parse_semantic_version(settings_.current_version);
    if (!current) {
      return LauncherError::message("Versao atual do launcher invalida: " +
                                    settings_.current_version);
    }

    const std::string text = TRY(fetch_description(url));
    const std::string shown = platform::shown_address(url);
    auto description = parse_update_description(text);
    if (description.is_error()) {
      return LauncherError::message("Descricao de atualizacao do launcher invalida em " + shown +
                                    ": " + description.error().text());
    }
    const auto published = parse_semantic_version(description.value().version);
    if (!published) {
      return LauncherError::message("Versao invalida na descricao de atualizacao do launcher em " +
                                    shown + ": " + description.value().version);
    }
    if (compare(*published, *current) <= 0)
      return std::optional<AvailableUpdate>{};

    const std::string_view platform_name = platform::update_platform_name();
    auto package = package_for(description.value(), platform_name);
    if (package.is_error()) {
      return LauncherError::message("A descricao de atualizacao do launcher em " + shown +
                                    " nao traz um pacote assinado para " +
                                    std::string(platform_name) + ": " + package.error());
    }
    if (package.value().url.empty() || package.value().signature.empty()) {
      return LauncherError::message("A descricao de atualizacao do launcher em " + shown +
                                    " nao traz um pacote assinado para " +
                                    std::string(platform_name) + ".");
    }

    AvailableUpdate update;
    update.version = description.value().version;
    update.current_version = settings_.current_version;
    update.date = description.value().pub_date;
    update.body = description.value().notes;
    update.details =
        JsonValue::Object{{"url", package.value().url}, {"signature", package.value().signature}};
    return std::optional<AvailableUpdate>(std::move(update));
  }

  Result<void> download(const AvailableUpdate& update, DownloadObserver& observer) override {
    std::lock_guard lock(mutex_);
    const std::filesystem::path executable = TRY(target_executable());
    const Verification verification = TRY(prepare(update));
    StagedPackage staged(platform::staging_path(executable, verification.url));
    // A legacy signature can only be checked over a file held whole: a larger
    // package is refused as it arrives, not after gigabytes.
    std::optional<std::uint64_t> size_limit;
    if (verification.signature.algorithm == MinisignAlgorithm::Legacy)
      size_limit = kLegacySignedSizeLimit;
    TRY(download_package(verification.url, staged.path(), size_limit, observer));
    TRY(verify_minisign(staged.path(), verification.key, verification.signature));
    staged.keep();
    return {};
  }

  Result<void> install(const AvailableUpdate& update) override {
    std::lock_guard lock(mutex_);
    const std::filesystem::path executable = TRY(target_executable());
    const Verification verification = TRY(prepare(update));
    StagedPackage staged(platform::staging_path(executable, verification.url));
    // A link would be renamed into place as a link: only the file itself will do.
    const Result<platform::EntryKind> staged_kind = platform::entry_kind(staged.path());
    if (!staged_kind.has_value() || staged_kind.value() != platform::EntryKind::File)
      return LauncherError::message("Nenhum pacote do launcher baixado para instalar.");
    // Checked again right before it takes the launcher's place: the file
    // lay on disk since it was downloaded.
    TRY(verify_minisign(staged.path(), verification.key, verification.signature));
    if (auto installed =
            platform::replace_launcher(staged.path(), executable, settings_.windows_install_mode);
        installed.is_error()) {
      return LauncherError::message("Falha ao instalar o launcher: " + installed.error().text());
    }
    // Installed: the package has taken the launcher's place (or an installer
    // runs from it), so it is not ours to remove.
    staged.keep();
    return {};
  }

 private:
  struct Verification {
    std::string url;
    MinisignPublicKey key;
    MinisignSignature signature;
  };

  // Everything about the signature that can be refused before a byte is
  // downloaded: its form, its key and the version it was signed for.
  Result<Verification> prepare(const AvailableUpdate& update) const {
    const JsonValue* url = update.details.find("url");
    const JsonValue* signature_text = update.details.find("signature");
    if (url == nullptr || !url->is_string() || signature_text == nullptr ||
        !signature_text->is_string()) {
      return LauncherError::message("Atualizacao do launcher sem endereco ou assinatura.");
    }
    auto key_file = decode_base64(settings_.pubkey);
    if (!key_file)
      return LauncherError::message("Chave publica de atualizacao invalida.");
    Verification verification{url->as_string(), TRY(parse_minisign_public_key(*key_file)), {}};
    auto signature_file = decode_base64(signature_text->as_string());
    if (!signature_file) {
      return LauncherError::message(
          "Assinatura do launcher recusada: a assinatura nao esta em Base64.");
    }
    verification.signature = TRY(parse_minisign_signature(*signature_file));
    if (verification.signature.key_id != verification.key.key_id) {
      return LauncherError::message("Assinatura do launcher recusada: a assinatura e da chave " +
                                    key_id_text(verification.signature.key_id) +
                                    ", mas o launcher confia apenas na chave " +
                                    key_id_text(verification.key.key_id) + ".");
    }
    TRY(verify_trusted_comment(verification.key, verification.signature));
    const std::string expected = std::string(kVersionCommentPrefix) + update.version;
    if (verification.signature.trusted_comment != expected) {
      return LauncherError::message(
          "Assinatura do launcher recusada: o pacote assinado nao e o da versao " + update.version +
          " anunciada (comentario confiavel \"" + verification.signature.trusted_comment +
          "\", esperado \"" + expected + "\").");
    }
    return verification;
  }

  Result<std::filesystem::path> target_executable() const {
    if (!settings_.executable.empty())
      return settings_.executable;
    if (auto path = platform::current_executable_path())
      return *path;
    return LauncherError::message("Nao foi possivel localizar o executavel do launcher.");
  }

  SelfUpdateSettings settings_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<SelfUpdater> make_self_updater(SelfUpdateSettings settings) {
  return std::make_unique<MinisignSelfUpdater>(std::move(settings));
}

Result<void> install_holding_exit(SelfUpdater& updater, const AvailableUpdate& update,
                                  platform::TaskRuntime& runtime) {
  const platform::TaskRuntime::ExitHold hold = runtime.hold_exit();
  return updater.install(update);
}

}  // namespace launcher
