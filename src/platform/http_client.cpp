#include "platform/http_client.hpp"
#include "base/text.hpp"
#include "platform/tls_trust.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace launcher::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The registered reason phrases, worded as RFC 7231 and its companions do.
std::string_view standard_reason(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return {};
  }
}

// Quotation marks and backslashes get a backslash; bytes outside printable
// ASCII become \t, \r, \n or \xNN.
std::string escape_reason(std::string_view reason) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : reason) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (byte >= 0x20 && byte <= 0x7E) {
          out += c;
        } else {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        }
    }
  }
  return out;
}

std::string with_url(std::string_view phrase, const std::string& url) {
  return std::string(phrase) + " for url (" + url + ")";
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The address as the client understands it, or nullopt when it is no
// absolute address with a host.
struct ParsedUrl {
  std::string text;
  std::string scheme;
};
std::optional<ParsedUrl> parse_url(const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, address.c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr ||
      *host == '\0') {
    curl_free(host);
    return std::nullopt;
  }
  curl_free(host);
  ParsedUrl parsed;
  char* part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &part, 0) != CURLUE_OK)
    return std::nullopt;
  parsed.text = part;
  curl_free(part);
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK)
    return std::nullopt;
  parsed.scheme = part;
  curl_free(part);
  return parsed;
}

// What stands before the last '@' of what would be the authority (after
// "//" up to the first '/', '?', '#' or '\\'), dropped: the rule for a text
// the client does not read as an address, which may still carry a password.
std::string without_userinfo_by_hand(const std::string& address) {
  const std::size_t slashes = address.find("//");
  const std::size_t start = slashes == std::string::npos ? 0 : slashes + 2;
  const std::size_t end = std::min(address.find_first_of("/?#\\", start), address.size());
  const std::size_t at = address.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start || at >= end)
    return address;
  return address.substr(0, start) + address.substr(at + 1);
}

// from + span, or the clock's end when that lies beyond it: a bound of
// centuries is no bound, never one that has already passed.
Clock::time_point deadline_after(Clock::time_point from, std::chrono::milliseconds span) {
  if (span <= std::chrono::milliseconds::zero())
    return from;
  const auto room = std::chrono::floor<std::chrono::milliseconds>(Clock::time_point::max() - from);
  return span >= room ? Clock::time_point::max() : from + span;
}

// Whether the head's Content-Length fields leave one length beyond doubt:
// every value (comma lists included) plain digits, the same number, and one
// the library can count to. Two lengths that disagree, or one past the
// library's range, would make it read a body of another length than the one
// announced; such a head is refused.
bool content_length_is_sound(const HttpHead& head) {
  std::optional<std::string_view> agreed;
  for (const auto& [name, value] : head.headers) {
    if (!equals_ascii_case_insensitive(name, "Content-Length"))
      continue;
    std::string_view rest = value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      std::string_view item = trim_blanks(rest.substr(0, comma));
      while (item.size() > 1 && item.front() == '0')
        item.remove_prefix(1);
      if (item.empty() ||
          !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
      }
      // curl_off_t's largest value has 19 digits.
      constexpr std::string_view kLargest = "9223372036854775807";
      if (item.size() > kLargest.size() || (item.size() == kLargest.size() && item > kLargest))
        return false;
      if (agreed && *agreed != item)
        return false;
      agreed = item;
      if (comma == std::string_view::npos)
        break;
      rest.remove_prefix(comma + 1);
    }
  }
  return true;
}

bool is_followed_redirect(long status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// State shared with libcurl's callbacks during one exchange.
struct Exchange {
  HttpBodySink* sink = nullptr;
  CURL* easy = nullptr;
  HttpHead block;               // the header block being read
  bool head_done = false;       // the final head reached the sink
  bool redirecting = false;     // the last complete block was a redirect being followed
  bool declined = false;        // on_head said no
  bool unsound_length = false;  // the head's Content-Length fields disagree or overflow
  bool sink_refused = false;    // on_body said no
  bool broke = false;           // one of our callbacks threw; the exchange was stopped
  Clock::time_point last_piece;

  bool finish_head() {
    long status = block.status;
    if (status >= 100 && status < 200 && status != 101)
      return true;  // interim answer
    if (is_followed_redirect(status) && block.header("Location")) {
      redirecting = true;
      return true;
    }
    return deliver_head();
  }

  bool deliver_head() {
    if (!content_length_is_sound(block)) {
      unsound_length = true;
      return false;
    }
    head_done = true;
    redirecting = false;
    last_piece = Clock::now();
    // The length the library reads the body by (none when a transfer coding
    // overrides the field), so that the total told is the length checked. A
    // 204 or 304 answer has no body whatever its head says: it announces no
    // length, and the size the caller expects is the total it falls short of.
    curl_off_t length = -1;
    if (block.status != 204 && block.status != 304 &&
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      block.content_length = static_cast<std::uint64_t>(length);
    }
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
      block.url = shown_address(effective);
    }
    if (!sink->on_head(block)) {
      declined = true;
      return false;
    }
    return true;
  }

  // libcurl's callbacks are C: nothing may be thrown through them. Whatever
  // throws (an exhausted memory, a sink's own fault) stops the exchange as a
  // failure instead.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count,
                               void* user) noexcept {
    auto* self = static_cast<Exchange*>(user);
    try {
      return self->header_line(data, size * count);
    } catch (...) {
      self->broke = true;
      return 0;
    }
  }

  static std::size_t on_write(char* data, std::size_t size, std::size_t count,
                              void* user) noexcept {
    auto* self = static_cast<Exchange*>(user);
    try {
      return self->body_piece(data, size * count);
    } catch (...) {
      self->broke = true;
      return CURL_WRITEFUNC_ERROR;
    }
  }

  std::size_t header_line(char* data, std::size_t length) {
    if (head_done)
      return length;  // trailers of a chunked body
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      block = HttpHead{};
      redirecting = false;
      std::string_view rest =
          line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
      long status = 0;
      std::size_t digits = 0;
      while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
        status = status * 10 + (rest[digits] - '0');
        ++digits;
      }
      block.status = status;
      if (digits < rest.size() && rest[digits] == ' ') {
        std::string_view reason = rest.substr(digits + 1);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) {
          reason.remove_suffix(1);
        }
        block.reason = std::string(reason);
      }
      return length;
    }
    if (line == "\r\n" || line == "\n") {
      return finish_head() ? length : 0;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      block.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim_blanks(line.substr(colon + 1))));
    }
    return length;
  }

  std::size_t body_piece(char* data, std::size_t length) {
    // A body without a blank line seen first (an unfollowed redirect, say)
    // still belongs to the last head.
    if (!head_done && !deliver_head())
      return CURL_WRITEFUNC_ERROR;
    last_piece = Clock::now();
    if (length == 0)
      return 0;
    if (!sink->on_body(std::string_view(data, length))) {
      sink_refused = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return length;
  }
};

HttpFailure failure(HttpFailureKind kind, const std::string& url) {
  static constexpr std::string_view kPhrases[] = {
      "builder error",
      "error sending request",
      "error following redirect",
      "HTTP status error",
      "request or response body error",
      "error decoding response body",
      "error upgrading connection",
  };
  return {kind, with_url(kPhrases[static_cast<int>(kind)], url), false, false};
}

}  // namespace

std::optional<std::string> HttpHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ascii_case_insensitive(key, name))
      return value;
  }
  return std::nullopt;
}

std::string shown_address(const std::string& address) {
  init_curl_once();
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, address.c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return without_userinfo_by_hand(address);
  }
  bool carried = false;
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
    char* value = nullptr;
    if (curl_url_get(handle.get(), part, &value, 0) == CURLUE_OK) {
      carried = true;
      curl_url_set(handle.get(), part, nullptr, 0);
    }
    curl_free(value);
  }
  if (!carried)
    return address;
  char* shown = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &shown, 0) != CURLUE_OK || shown == nullptr) {
    curl_free(shown);
    return without_userinfo_by_hand(address);
  }
  std::string text = shown;
  curl_free(shown);
  return text;
}

std::string http_status_text(long status, std::string_view own_reason) {
  std::string digits = std::to_string(status);
  std::string_view standard = standard_reason(status);
  if (!own_reason.empty() && own_reason != standard)
    return digits + " " + escape_reason(own_reason);
  if (standard.empty())
    return digits + " <unknown status code>";
  return digits + " " + std::string(standard);
}

std::string http_status_error_text(const HttpHead& head) {
  std::string_view side = head.status < 500 ? "client" : "server";
  return "HTTP status " + std::string(side) + " error (" +
         http_status_text(head.status, head.reason) + ") for url (" + head.url + ")";
}

Result<void, HttpFailure> http_get(const HttpGet& request, HttpBodySink& sink) {
  init_curl_once();
  auto parsed = parse_url(request.url);
  if (!parsed)
    return HttpFailure{HttpFailureKind::Builder, "builder error", false, false};
  const std::string url = shown_address(parsed->text);
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return failure(HttpFailureKind::Builder, url);
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi)
    return failure(HttpFailureKind::Builder, url);

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    if (extended == nullptr)
      return failure(HttpFailureKind::Builder, url);
    (void)headers.release();
    headers.reset(extended);
  }

  Exchange exchange;
  exchange.sink = &sink;
  exchange.easy = easy.get();
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, parsed->text.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // A request begun over HTTPS never goes on in the clear: one redirect would
  // otherwise hand the document to whoever sits on the path.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                   parsed->scheme == "https" ? "https" : "http,https");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  use_system_roots(handle);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Exchange::on_write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  if (request.decode_content) {
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }
  if (request.receive_buffer != 0) {
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(request.receive_buffer));
  }
  auto connect_bound = request.idle_timeout ? request.idle_timeout : request.total_timeout;
  if (connect_bound && connect_bound->count() > 0) {
    // long is 32 bits wide on Windows.
    const auto bound_ms = std::min<std::chrono::milliseconds::rep>(
        connect_bound->count(), std::numeric_limits<long>::max());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(bound_ms));
  }

  if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK) {
    return failure(HttpFailureKind::Builder, url);
  }

  // The bounds are checked here rather than left to the library so that a
  // body piece can restart the idle bound and the expiry is exact.
  const Clock::time_point start = Clock::now();
  bool timed_out = false;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
      break;
    if (running == 0)
      break;
    Clock::time_point deadline = Clock::time_point::max();
    if (request.total_timeout)
      deadline = deadline_after(start, *request.total_timeout);
    if (request.idle_timeout) {
      deadline = std::min(deadline, deadline_after(exchange.head_done ? exchange.last_piece : start,
                                                   *request.idle_timeout));
    }
    auto now = Clock::now();
    if (now >= deadline) {
      timed_out = true;
      break;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    int wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), 1000));
    curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr);
  }

  CURLcode code = CURLE_OK;
  if (!timed_out) {
    int left = 0;
    code = CURLE_ABORTED_BY_CALLBACK;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE)
        code = message->data.result;
    }
  }
  curl_multi_remove_handle(multi.get(), handle);

  if (exchange.declined)
    return {};
  if (exchange.unsound_length)
    return failure(HttpFailureKind::Request, url);
  if (exchange.broke)
    return failure(exchange.head_done ? HttpFailureKind::Body : HttpFailureKind::Request, url);
  if (exchange.sink_refused) {
    HttpFailure refused = failure(HttpFailureKind::Body, url);
    refused.stopped_by_sink = true;
    return refused;
  }
  if (timed_out) {
    return failure(exchange.head_done ? HttpFailureKind::Body : HttpFailureKind::Request, url);
  }
  if (code == CURLE_OK) {
    // An answer without any body byte reaches the sink here.
    if (!exchange.head_done && !exchange.deliver_head() && exchange.unsound_length)
      return failure(HttpFailureKind::Request, url);
    return {};
  }
  if (code == CURLE_TOO_MANY_REDIRECTS ||
      (exchange.redirecting &&
       (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL))) {
    return failure(HttpFailureKind::Redirect, url);
  }
  if (!exchange.head_done)
    return failure(HttpFailureKind::Request, url);
  if (code == CURLE_BAD_CONTENT_ENCODING)
    return failure(HttpFailureKind::Decode, url);
  HttpFailure broken = failure(HttpFailureKind::Body, url);
  broken.body_cut_short = code == CURLE_PARTIAL_FILE && exchange.block.content_length.has_value();
  return broken;
}

}  // namespace launcher::platform
