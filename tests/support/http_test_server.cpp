#include "support/http_test_server.hpp"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace launcher::test {
namespace {

using namespace loopback;

constexpr std::chrono::milliseconds kPoll{20};
constexpr std::size_t kMaxHead = 64 * 1024;

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return same_name(header.first, name); });
}

std::string_view standard_reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 418:
      return "I'm a teapot";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

std::string trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos)
    return {};
  auto end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string zlib_compress(std::string_view data, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (status != Z_STREAM_END)
    throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  return out;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name))
      return value;
  }
  return std::nullopt;
}

HttpResponse HttpResponse::json(std::string body, int status) {
  HttpResponse response;
  response.status = status;
  response.content_type = "application/json";
  response.body = std::move(body);
  return response;
}

HttpResponse HttpResponse::text(int status, std::string body, std::string content_type) {
  HttpResponse response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  return response;
}

HttpResponse HttpResponse::redirect(int status, std::string location) {
  HttpResponse response;
  response.status = status;
  response.content_type.reset();
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

std::string HttpResponse::serialize() const {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
  out += reason ? *reason : std::string(standard_reason(status));
  out += "\r\n";
  if (content_type && !has_header(headers, "Content-Type")) {
    out += "Content-Type: " + *content_type + "\r\n";
  }
  if (send_content_length && !has_header(headers, "Content-Length")) {
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  if (!has_header(headers, "Connection"))
    out += "Connection: close\r\n";
  for (const auto& [name, value] : headers)
    out += name + ": " + value + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

Script& Script::send(std::string bytes) {
  steps_.push_back({std::move(bytes), std::chrono::milliseconds(0)});
  return *this;
}

Script& Script::send_head(const HttpResponse& response) {
  HttpResponse head = response;
  std::string whole = head.serialize();
  return send(whole.substr(0, whole.size() - head.body.size()));
}

Script& Script::pause(std::chrono::milliseconds duration) {
  steps_.push_back({std::string(), duration});
  return *this;
}

Script& Script::trickle(std::string_view bytes, std::size_t piece_size,
                        std::chrono::milliseconds interval) {
  for (std::size_t offset = 0; offset < bytes.size(); offset += piece_size) {
    if (offset != 0)
      pause(interval);
    send(std::string(bytes.substr(offset, piece_size)));
  }
  return *this;
}

Script& Script::reset() {
  reset_ = true;
  return *this;
}

std::string gzip_bytes(std::string_view data) {
  return zlib_compress(data, 15 + 16);
}
std::string deflate_bytes(std::string_view data) {
  return zlib_compress(data, 15);
}

std::string brotli_bytes(std::string_view data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(size == 0 ? data.size() + 1024 : size, '\0');
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("BrotliEncoderCompress failed");
  }
  out.resize(size);
  return out;
}

std::string zstd_bytes(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(size))
    throw std::runtime_error("ZSTD_compress failed");
  out.resize(size);
  return out;
}

HttpTestServer::HttpTestServer() {
  listener_ = listen_on_loopback(64);
  port_ = port_of(listener_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  acceptor_.join();
  // No new worker can start now; the running ones notice the flag within a poll.
  for (auto& worker : workers_)
    worker.join();
  close_socket(listener_);
}

std::string HttpTestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpTestServer::route(const std::string& path, HttpResponse response) {
  route(path, Script().send(response.serialize()));
}

void HttpTestServer::route(const std::string& path, Script script) {
  route(path, [script = std::move(script)](const ReceivedRequest&) { return script; });
}

void HttpTestServer::route(const std::string& path,
                           std::function<Script(const ReceivedRequest&)> handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

void HttpTestServer::serve_folder(const std::string& prefix, const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  folders_.emplace_back(prefix, folder);
}

std::vector<ReceivedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t HttpTestServer::request_count(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(), [&](const ReceivedRequest& request) {
        return std::string_view(request.target).substr(0, request.target.find('?')) == path;
      }));
}

void HttpTestServer::accept_loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_)
        return;
    }
    if (wait_readable(listener_, kPoll) != Wait::Ready)
      continue;
    const Socket socket = accept_connection(listener_);
    if (socket == kNoSocket)
      continue;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close_socket(socket);
      return;
    }
    workers_.emplace_back([this, socket] { serve(socket); });
  }
}

bool HttpTestServer::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !stopping_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

bool HttpTestServer::send_all(Socket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_)
        return false;
    }
    const Wait ready = wait_writable(socket, kPoll);
    if (ready == Wait::Failed)
      return false;
    if (ready == Wait::TimedOut)
      continue;
    const long sent = send_some(socket, bytes);
    if (sent < 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<ReceivedRequest> HttpTestServer::read_request(Socket socket) {
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_)
        return std::nullopt;
    }
    if (head.size() > kMaxHead)
      return std::nullopt;
    const Wait ready = wait_readable(socket, kPoll);
    if (ready == Wait::Failed)
      return std::nullopt;
    if (ready == Wait::TimedOut)
      continue;
    char buffer[4096];
    const long got = receive_some(socket, buffer, sizeof buffer);
    if (got <= 0)
      return std::nullopt;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  head.resize(head.find("\r\n\r\n"));

  ReceivedRequest request;
  std::size_t line_end = head.find("\r\n");
  request.request_line = head.substr(0, line_end);
  std::size_t first_space = request.request_line.find(' ');
  std::size_t second_space = request.request_line.find(' ', first_space + 1);
  request.method = request.request_line.substr(0, first_space);
  if (first_space != std::string::npos) {
    request.target = request.request_line.substr(first_space + 1, second_space - first_space - 1);
  }
  while (line_end != std::string::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = std::string_view(head).substr(start, line_end - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return request;
}

bool HttpTestServer::play(Socket socket, const Script& script) {
  for (const auto& step : script.steps()) {
    if (step.pause.count() > 0 && !sleep_for(step.pause))
      return false;
    if (!step.bytes.empty() && !send_all(socket, step.bytes))
      return false;
  }
  return true;
}

bool HttpTestServer::send_file(Socket socket, const std::filesystem::path& file) {
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  std::ifstream in(file, std::ios::binary);
  if (error || !in || std::filesystem::is_directory(file)) {
    return send_all(socket, HttpResponse::text(404, "not found").serialize());
  }
  HttpResponse head;
  head.headers.emplace_back("Content-Length", std::to_string(size));
  if (!send_all(socket, head.serialize()))
    return false;
  std::string buffer(256 * 1024, '\0');
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0)
      break;
    if (!send_all(socket, std::string_view(buffer.data(), got)))
      return false;
  }
  return true;
}

void HttpTestServer::serve(Socket socket) {
  bool reset = false;
  if (auto request = read_request(socket)) {
    std::string path = request->target.substr(0, request->target.find('?'));
    std::function<Script(const ReceivedRequest&)> handler;
    std::optional<std::filesystem::path> file;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(*request);
      if (auto found = routes_.find(path); found != routes_.end()) {
        handler = found->second;
      } else {
        for (const auto& [prefix, folder] : folders_) {
          if (path.size() > prefix.size() + 1 && path.compare(0, prefix.size(), prefix) == 0 &&
              path[prefix.size()] == '/') {
            std::filesystem::path relative = path.substr(prefix.size() + 1);
            // Keep the server inside its folder whatever the test asks for.
            if (relative.lexically_normal().string().starts_with(".."))
              break;
            file = folder / relative;
            break;
          }
        }
      }
    }
    if (handler) {
      Script script = handler(*request);
      reset = script.ends_with_reset();
      play(socket, script);
    } else if (file) {
      send_file(socket, *file);
    } else {
      send_all(socket, HttpResponse::text(404, "not found").serialize());
    }
  }
  if (reset) {
    close_with_reset(socket);
    return;
  }
  // An orderly close: let the client see the end of the answer, then wait
  // briefly for it to hang up so that no unread byte turns the close into a reset.
  shutdown_sending(socket);
  for (int round = 0; round < 25; ++round) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_)
        break;
    }
    if (wait_readable(socket, kPoll) != Wait::Ready)
      continue;
    char buffer[4096];
    if (receive_some(socket, buffer, sizeof buffer) <= 0)
      break;
  }
  close_socket(socket);
}

}  // namespace launcher::test
