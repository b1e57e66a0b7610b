#pragma once
// The launcher's HTTP client: one GET per call, driven in the calling thread,
// with the body handed over piece by piece. Failures are classified into the
// few kinds the launcher's messages name, each with its fixed text.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace launcher::platform {

enum class HttpFailureKind {
  Builder,   // "builder error"
  Request,   // "error sending request": resolving, connecting, TLS, no head in time
  Redirect,  // "error following redirect"
  Status,    // "HTTP status client error (…)" / "HTTP status server error (…)"
  Body,      // "request or response body error"
  Decode,    // "error decoding response body"
  Upgrade,   // "error upgrading connection"
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::Request;
  // The phrase and " for url (…)": what the launcher's messages quote.
  std::string text;
  // The connection closed before the announced Content-Length arrived; what
  // did arrive was delivered.
  bool body_cut_short = false;
  // The body sink refused a piece; the sink knows why.
  bool stopped_by_sink = false;
};

struct HttpHead {
  long status = 0;
  std::string reason;  // the server's own reason phrase, as sent (empty when none)
  std::vector<std::pair<std::string, std::string>> headers;  // values trimmed, bytes as sent
  // The body's length as the client reads it: none when the answer does not
  // announce one (a 204 or 304 never does) or a transfer coding overrides it.
  std::optional<std::uint64_t> content_length;
  // The address answered, after redirects, as the client writes it and
  // shown_address leaves it.
  std::string url;

  // First value of the header, names compared without ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpGet {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Ask for (and undo) gzip, deflate, br and zstd; otherwise the bytes are
  // delivered exactly as they come.
  bool decode_content = false;
  // Bounds the whole exchange, body included. Unset: no bound; zero expires at once.
  std::optional<std::chrono::milliseconds> total_timeout;
  // Bounds connecting plus waiting for the head, then each wait for the next
  // body piece, so a slow but steady body never expires. Unset: no bound.
  std::optional<std::chrono::milliseconds> idle_timeout;
  // Larger pieces for bulk transfers; zero keeps the client's default.
  std::size_t receive_buffer = 0;
};

class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // The final response's head, once, before any piece of its body. false
  // ends the exchange there (the body is not read; not a failure).
  virtual bool on_head(const HttpHead& head) = 0;
  // The next piece of the body, in order. false aborts the exchange with a
  // failure whose stopped_by_sink is set.
  virtual bool on_body(std::string_view piece) = 0;
};

// Sends a GET and streams the answer into sink. Succeeds when the body ended
// (or on_head declined it); any status counts as an answer.
Result<void, HttpFailure> http_get(const HttpGet& request, HttpBodySink& sink);

// "HTTP status client error (403 Forbidden) for url (…)" for 400–499,
// "HTTP status server error (…)" for 500–599.
std::string http_status_error_text(const HttpHead& head);

// The address as messages and the log show it: without the user name and
// password it may carry, which are the server's secret, not the player's to
// read. An address that carries none is given back unchanged.
std::string shown_address(const std::string& address);

// "403 Forbidden": the three digits and the standard reason phrase, the
// server's own differing phrase (escaped), or "<unknown status code>".
std::string http_status_text(long status, std::string_view own_reason);

}  // namespace launcher::platform
