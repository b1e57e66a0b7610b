#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: whole static answers, files
// from a folder, and answers scripted byte by byte for network faults (exact
// status lines, lying Content-Length, stalls, trickles, resets). Every
// connection gets its own thread and is closed after one answer.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_socket.hpp"

namespace launcher::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request as the server read it.
struct ReceivedRequest {
  std::string request_line;  // "GET /a HTTP/1.1"
  std::string method;
  std::string target;  // "/a?x=1"
  Headers headers;     // in the order received, names as sent
  // First value of a header, names compared without ASCII case; nullopt when absent.
  std::optional<std::string> header(std::string_view name) const;
};

// A whole answer. Unless overridden by an entry in headers, the server adds
// Content-Type (when content_type is set), Content-Length (the body's size)
// and "Connection: close".
struct HttpResponse {
  int status = 200;
  std::optional<std::string> reason;  // the standard phrase when unset
  std::optional<std::string> content_type = "application/octet-stream";
  Headers headers;
  std::string body;
  bool send_content_length = true;

  static HttpResponse json(std::string body, int status = 200);
  static HttpResponse text(int status, std::string body,
                           std::string content_type = "text/plain; charset=utf-8");
  static HttpResponse redirect(int status, std::string location);
  // Head and body exactly as they go on the wire.
  std::string serialize() const;
};

// Raw bytes and pauses, played in order; the connection closes after the last
// step (or resets, see reset()).
class Script {
 public:
  Script& send(std::string bytes);
  // The head of response (its status line and headers, nothing of its body).
  Script& send_head(const HttpResponse& response);
  Script& pause(std::chrono::milliseconds duration);
  // bytes in pieces of piece_size with a pause before each piece but the first.
  Script& trickle(std::string_view bytes, std::size_t piece_size,
                  std::chrono::milliseconds interval);
  // Ends with a TCP reset instead of an orderly close.
  Script& reset();

  struct Step {
    std::string bytes;
    std::chrono::milliseconds pause{0};
  };
  const std::vector<Step>& steps() const { return steps_; }
  bool ends_with_reset() const { return reset_; }

 private:
  std::vector<Step> steps_;
  bool reset_ = false;
};

// The literal bytes of a compressed body, for Content-Encoding tests.
std::string gzip_bytes(std::string_view data);
std::string deflate_bytes(std::string_view data);  // zlib stream, as "deflate" means on the web
std::string brotli_bytes(std::string_view data);
std::string zstd_bytes(std::string_view data);

class HttpTestServer {
 public:
  HttpTestServer();  // listens on 127.0.0.1 at a port the system picks
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}" followed by path ("/manifest.json").
  std::string url(std::string_view path) const;

  // Routes match the request target without its query; a later call for the
  // same path replaces the earlier one. Unknown paths answer 404.
  void route(const std::string& path, HttpResponse response);
  void route(const std::string& path, Script script);
  // Chooses the answer per request (called on the connection's thread).
  void route(const std::string& path, std::function<Script(const ReceivedRequest&)> handler);
  // Serves folder's files below prefix ("/files" + "/a/b.zip" → folder/a/b.zip),
  // streamed from disk, with Content-Length.
  void serve_folder(const std::string& prefix, const std::filesystem::path& folder);

  // Requests read so far, in arrival order.
  std::vector<ReceivedRequest> requests() const;
  std::size_t request_count(std::string_view path) const;

 private:
  void accept_loop();
  using Socket = loopback::Socket;
  void serve(Socket socket);
  std::optional<ReceivedRequest> read_request(Socket socket);
  bool play(Socket socket, const Script& script);
  bool send_file(Socket socket, const std::filesystem::path& file);
  bool send_all(Socket socket, std::string_view bytes);
  // Sleeps unless the server is stopping; false when it is.
  bool sleep_for(std::chrono::milliseconds duration);

  Socket listener_ = loopback::kNoSocket;
  std::uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, std::function<Script(const ReceivedRequest&)>> routes_;
  std::vector<std::pair<std::string, std::filesystem::path>> folders_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> workers_;
};

}  // namespace launcher::test
