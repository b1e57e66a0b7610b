// The development build loads the page from a server on this machine with a
// port in its address: the page from exactly that origin gets the bridge.
// Runs under a virtual X server.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_backend.hpp"
#include "shell/shell_app.hpp"
#include "support/http_test_server.hpp"

namespace launcher::shell {
namespace {

constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="UTF-8"><title>Skarnhold</title></head><body><script>
window.__SKARNHOLD_IPC__.post('bridged at ' + location.host);
</script></body></html>)HTML";

class FirstMessageHost final : public platform::WindowHost {
 public:
  void on_window_created(platform::NativeWindow&) override {}
  void on_page_message(platform::NativeWindow&, std::string_view page_uri,
                       std::string text) override {
    page_uri_ = page_uri;
    text_ = std::move(text);
    platform::quit_window_backend(0);
  }
  platform::ServedResource serve(std::string_view) override { return {"", "text/plain", 404}; }
  void on_window_destroyed(platform::NativeWindow&) override {}

  std::string page_uri_;
  std::string text_;
};

TEST(DevServerBridge, PageFromTheServersOriginWithItsPortGetsTheBridge) {
  test::HttpTestServer server;
  server.route("/", test::HttpResponse::text(200, kPage, "text/html; charset=utf-8"));
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());

  platform::BackendOptions options;
  options.window.label = "main";
  options.window.title = "Skarnhold";
  options.window.width = 800;
  options.window.height = 600;
  options.start_url = origin + "/";
  options.local_origins = {"skarnhold://localhost", origin};
  options.bridge_script = compose_bridge_script({});

  // Ends the window if the page never posts.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; }))
      platform::post_to_main_thread([] { platform::quit_window_backend(99); });
  });
  FirstMessageHost host;
  auto code = platform::run_window_backend(options, host);
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  watchdog.join();

  ASSERT_TRUE(code) << code.error().text();
  EXPECT_EQ(code.value(), 0) << "the page never reached the bridge";
  EXPECT_EQ(host.text_, "bridged at 127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(host.page_uri_, origin + "/");
}

}  // namespace
}  // namespace launcher::shell
