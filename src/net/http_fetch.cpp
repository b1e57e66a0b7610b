#include "net/http_fetch.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "base/text.hpp"
#include "platform/http_client.hpp"

namespace launcher {
namespace {

// The header's bytes when all are TAB or visible ASCII; otherwise, as when it
// is missing, a fixed stand-in.
std::string content_type_text(const platform::HttpHead& head) {
  auto value = head.header("Content-Type");
  if (!value)
    return "sem content-type";
  for (char c : *value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte != 0x09 && (byte < 0x20 || byte > 0x7E))
      return "sem content-type";
  }
  return *value;
}

// The whole body, up to a bound once decoded: a small reply that inflates to
// gigabytes is refused as it grows.
class WholeBody : public platform::HttpBodySink {
 public:
  explicit WholeBody(std::size_t max_bytes) : max_bytes_(max_bytes) {}
  bool on_head(const platform::HttpHead& head) override {
    head_ = head;
    return true;
  }
  bool on_body(std::string_view piece) override {
    if (piece.size() > max_bytes_ - body_.size()) {
      too_large_ = true;
      return false;
    }
    body_.append(piece);
    return true;
  }
  const platform::HttpHead& head() const { return head_; }
  // The body as text: kept as it is when it is valid UTF-8, so that a large
  // document is not held twice.
  std::string take_text() {
    if (is_valid_utf8(body_))
      return std::move(body_);
    return lossy_utf8(body_);
  }
  bool too_large() const { return too_large_; }

 private:
  std::size_t max_bytes_;
  platform::HttpHead head_;
  std::string body_;
  bool too_large_ = false;
};

// "1 MiB", "32 MiB"; the bounds are whole MiB.
std::string mib_text(std::size_t bytes) {
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

}  // namespace

namespace detail {

Result<FetchedDocument> fetch_document(const LauncherConfig& config, const std::string& url,
                                       std::size_t max_bytes) {
  platform::HttpGet request;
  request.url = url;
  request.headers.emplace_back("Accept", "application/json");
  request.decode_content = true;
  request.total_timeout = request_timeout(config);

  WholeBody answer(max_bytes);
  auto exchange = platform::http_get(request, answer);
  const std::string shown = platform::shown_address(url);
  if (answer.too_large()) {
    return LauncherError::message("Falha ao ler resposta de " + shown +
                                  ": resposta maior que o limite de " + mib_text(max_bytes));
  }
  if (exchange.is_error()) {
    const platform::HttpFailure& failure = exchange.error();
    bool before_head = failure.kind == platform::HttpFailureKind::Builder ||
                       failure.kind == platform::HttpFailureKind::Request ||
                       failure.kind == platform::HttpFailureKind::Redirect;
    return LauncherError::message(
        (before_head ? "Falha ao acessar " : "Falha ao ler resposta de ") + shown + ": " +
        failure.text);
  }

  FetchedDocument document{answer.take_text(), content_type_text(answer.head())};
  long status = answer.head().status;
  if (status < 200 || status > 299) {
    return LauncherError::message("Falha HTTP " + std::to_string(status) + " em " + shown +
                                  ". Resposta: " + response_snippet(document.text));
  }
  return document;
}

LauncherError invalid_document(const std::string& url, const JsonError& error,
                               const FetchedDocument& document) {
  return LauncherError::message("JSON invalido em " + platform::shown_address(url) + ": " +
                                error.text() + ". Content-Type: " + document.content_type +
                                ". Inicio da resposta: " + response_snippet(document.text));
}

}  // namespace detail

std::chrono::milliseconds request_timeout(const LauncherConfig& config) {
  constexpr auto kLongest = std::chrono::milliseconds::max().count();
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      std::min<std::uint64_t>(config.requestTimeoutMs, kLongest)));
}

Result<JsonValue> fetch_json_value(const LauncherConfig& config, const std::string& url,
                                   std::size_t max_bytes) {
  return fetch_json<JsonValue>(config, url, &parse_json, max_bytes);
}

std::string response_snippet(std::string_view text) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size() && characters < 180; ++characters) {
    auto lead = static_cast<unsigned char>(text[i]);
    // The text is valid UTF-8: the lead byte tells the character's length.
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead == '\r' || lead == '\n' || lead == '\t') {
      out += ' ';
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace launcher
