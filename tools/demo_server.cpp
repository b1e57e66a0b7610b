// skarnhold-demo-server: a local content server for trying the launcher out
// without the real one. It serves one folder over HTTP on 127.0.0.1, on a port
// that the system picks, and prints its origin ("http://127.0.0.1:PORT") as the
// first line of its output, so that scripts can read where it listens.
//
//   skarnhold-demo-server FOLDER
//
// Documents that hold addresses of the server itself (the manifest, the repair
// index) cannot know the port in advance: in every ".json" file the text
// "{{origin}}" is replaced by the origin while it is served. Everything else is
// served byte for byte, whole (no ranges), with its length and type. Each
// request is logged on the output after the first line. SIGINT or SIGTERM stop
// the server.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "folder_argument.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOriginToken = "{{origin}}";

std::string content_type_of(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".json")
    return "application/json";
  if (extension == ".zip")
    return "application/zip";
  if (extension == ".html")
    return "text/html; charset=utf-8";
  if (extension == ".txt")
    return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// The file below root that a request path names, or nothing when the path
// climbs out of root or names no regular file.
std::optional<fs::path> file_for(const fs::path& root, std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/')
    return std::nullopt;
  if (request_path.find('\0') != std::string_view::npos ||
      request_path.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  fs::path relative;
  std::size_t start = 1;
  while (start <= request_path.size()) {
    std::size_t end = request_path.find('/', start);
    if (end == std::string_view::npos)
      end = request_path.size();
    const std::string_view part = request_path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".")
      continue;
    if (part == "..")
      return std::nullopt;
    relative /= std::string(part);
  }
  const fs::path path = root / relative;
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error)))
    return std::nullopt;
  return path;
}

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad())
    return std::nullopt;
  return bytes;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> stop = launcher::tools::refuse_other_than_one_folder(
          argc, argv,
          "usage: skarnhold-demo-server FOLDER\n"
          "Serves the demo content of FOLDER (made by skarnhold-demo-content) on 127.0.0.1\n"
          "and prints its origin; ends on SIGINT or SIGTERM.\n"))
    return *stop;
  std::error_code error;
  const fs::path root = fs::canonical(argv[1], error);
  if (error || !fs::is_directory(root)) {
    std::cerr << "skarnhold-demo-server: not a folder: " << argv[1] << "\n";
    return 2;
  }

  // Blocked before any thread exists, so that only the waiting thread below
  // ever takes these signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  httplib::Server server;
  std::string origin;

  server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    const auto path = file_for(root, request.path);
    std::optional<std::string> body = path ? read_whole(*path) : std::nullopt;
    if (!body) {
      response.status = 404;
      response.set_content("Not found: " + request.path + "\n", "text/plain; charset=utf-8");
      return;
    }
    const std::string type = content_type_of(*path);
    if (type == "application/json")
      replace_all(*body, kOriginToken, origin);
    response.status = 200;
    response.set_content(std::move(*body), type);
  });
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    std::printf("%s %s %d %zu\n", request.method.c_str(), request.path.c_str(), response.status,
                response.body.size());
    std::fflush(stdout);
  });

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "skarnhold-demo-server: cannot listen on 127.0.0.1\n";
    return 1;
  }
  origin = "http://127.0.0.1:" + std::to_string(port);
  std::printf("%s\n", origin.c_str());
  std::fflush(stdout);

  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    server.stop();
  });
  const bool served = server.listen_after_bind();
  // The server may also end on its own (a failed accept); the waiting thread
  // is then released by a signal of our own, which otherwise stays pending.
  kill(getpid(), SIGTERM);
  stopper.join();
  return served ? 0 : 1;
}
