// get_content end to end: launcher-invoke against a local content server, with
// the cache files and the log on disk.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/http_test_server.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::HttpResponse;
using test::read_file;
using test::write_file;

// An address on 127.0.0.1 where nothing listens.
std::string refused_url(const std::string& path) {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
}

class ContentFeeds : public testing::Test {
 protected:
  void SetUp() override {
    news_url_ = server_.url("/content/news.json");
    events_url_ = server_.url("/content/events.json");
    bosses_url_ = server_.url("/content/bosses.json");
    base_ = dir_ / "launcher";
  }

  test::InvokeRun get_content() {
    write_file(base() / "launcher-config.json",
               R"({"gameTitle": "Skarnhold", "gameDirName": "Game", "gameExecutable": "vorn.exe",)"
               R"( "manifestUrl": ")" +
                   server_.url("/manifest.json") + R"(", "contentUrls": {"news": ")" + news_url_ +
                   R"(", "events": ")" + events_url_ + R"(", "bosses": ")" + bosses_url_ +
                   R"("}, "requestTimeoutMs": 5000})");
    return test::run_invoke(base(), {"get_content"});
  }

  const fs::path& base() const { return base_; }
  fs::path cache(const std::string& kind) const {
    return base() / "Launcher" / (kind + ".cache.json");
  }
  std::string log() const {
    const fs::path file = base() / "Launcher" / "logs" / "launcher.log";
    return fs::exists(file) ? read_file(file) : "";
  }
  bool logged(const std::string& text) const {
    return log().find("] " + text + "\n") != std::string::npos;
  }
  void serve_all(const std::string& news, const std::string& events, const std::string& bosses) {
    server_.route("/content/news.json", HttpResponse::json(news));
    server_.route("/content/events.json", HttpResponse::json(events));
    server_.route("/content/bosses.json", HttpResponse::json(bosses));
  }

  test::TempDir dir_;
  fs::path base_;
  test::HttpTestServer server_;
  std::string news_url_, events_url_, bosses_url_;
};

TEST_F(ContentFeeds, AllServedAreRepliedAndCachedInKeyOrder) {
  write_file(cache("news"), R"({"items": ["stale"]})");
  serve_all(R"({"title": "Novidades", "items": [{"url": "https://x", "id": 1}]})",
            R"({"items": [], "active": true})", R"({"z": null, "a": {"y": 2, "b": 1}})");

  const auto run = get_content();
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(run.reply(0).json,
            R"({"news":{"items":[{"id":1,"url":"https://x"}],"title":"Novidades"},)"
            R"("events":{"active":true,"items":[]},"bosses":{"a":{"b":1,"y":2},"z":null}})");
  EXPECT_EQ(read_file(cache("news")),
            "{\n  \"items\": [\n    {\n      \"id\": 1,\n      \"url\": \"https://x\"\n    }\n"
            "  ],\n  \"title\": \"Novidades\"\n}");
  EXPECT_EQ(read_file(cache("events")), "{\n  \"active\": true,\n  \"items\": []\n}");
  EXPECT_EQ(read_file(cache("bosses")),
            "{\n  \"a\": {\n    \"b\": 1,\n    \"y\": 2\n  },\n  \"z\": null\n}");
  EXPECT_EQ(log(), "");
}

TEST_F(ContentFeeds, FeedsOfAnyShapeArePassedOnAndCached) {
  serve_all(R"([{"b": 2, "a": 1}, 3])", "42", "null");

  const auto run = get_content();
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(run.reply(0).json, R"({"news":[{"a":1,"b":2},3],"events":42,"bosses":null})");
  EXPECT_EQ(read_file(cache("news")), "[\n  {\n    \"a\": 1,\n    \"b\": 2\n  },\n  3\n]");
  EXPECT_EQ(read_file(cache("events")), "42");
  EXPECT_EQ(read_file(cache("bosses")), "null");
}

TEST_F(ContentFeeds, RefusedFeedServesItsCacheAndLogsTheFailure) {
  events_url_ = refused_url("/content/events.json");
  serve_all(R"({"items": []})", "unused", R"({"items": []})");
  const std::string cached = R"({"items":[{"title":"Cerco","when":"sabado"}]})";
  write_file(cache("events"), cached);

  const auto run = get_content();
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(run.reply(0).json,
            R"({"news":{"items":[]},"events":)" + cached + R"(,"bosses":{"items":[]}})");
  EXPECT_NE(log().find("] Conteudo events indisponivel: Falha ao acessar " + events_url_ + ": "),
            std::string::npos)
      << log();
  EXPECT_EQ(read_file(cache("events")), cached) << "a failed fetch must not rewrite the cache";
}

TEST_F(ContentFeeds, ServerFaultsAreLoggedAndTheCacheServed) {
  write_file(cache("news"), R"({"items": ["cached news"]})");
  write_file(cache("events"), R"({"items": ["cached events"]})");
  server_.route("/content/news.json",
                HttpResponse::text(500, "<html>\n<body>Erro interno</body>\n</html>", "text/html"));
  server_.route("/content/events.json",
                HttpResponse::text(200, "<html>oops</html>", "text/html; charset=utf-8"));
  server_.route("/content/bosses.json", HttpResponse::json(R"({"items": []})"));

  const auto run = get_content();
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(run.reply(0).json,
            R"({"news":{"items":["cached news"]},"events":{"items":["cached events"]},)"
            R"("bosses":{"items":[]}})");
  EXPECT_TRUE(logged("Conteudo news indisponivel: Falha HTTP 500 em " + news_url_ +
                     ". Resposta: <html> <body>Erro interno</body> </html>"))
      << log();
  const std::string events_line = "] Conteudo events indisponivel: JSON invalido em " + events_url_;
  const auto at = log().find(events_line);
  ASSERT_NE(at, std::string::npos) << log();
  EXPECT_NE(log().find(". Content-Type: text/html; charset=utf-8. Inicio da resposta: "
                       "<html>oops</html>\n",
                       at),
            std::string::npos)
      << log();
}

TEST_F(ContentFeeds, UnreadableOrMissingCacheGivesTheEmptyFeed) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& cache);
  };
  const Case cases[] = {
      {"no cache", [](const fs::path&) {}},
      {"not UTF-8",
       [](const fs::path& cache) { write_file(cache, "{\"items\": [\"\xC3\x28\"]}"); }},
      {"a folder", [](const fs::path& cache) { fs::create_directories(cache); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base_ = dir_ / c.name;
    fs::create_directories(base() / "Launcher");
    c.prepare(cache("events"));
    serve_all(R"({"items": []})", "", R"({"items": []})");
    server_.route("/content/events.json", HttpResponse::text(404, "not here"));

    const auto run = get_content();
    ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
    EXPECT_EQ(run.reply(0).json,
              R"({"news":{"items":[]},"events":{"items":[]},"bosses":{"items":[]}})");
  }
}

TEST_F(ContentFeeds, NewsBeyondRecoveryEndsTheCommandBeforeTheOthers) {
  write_file(cache("news"), "this is not JSON");
  serve_all("unused", R"({"items": []})", R"({"items": []})");
  server_.route("/content/news.json", HttpResponse::text(404, "not here"));

  const auto run = get_content();
  ASSERT_TRUE(run.reply(0).answered);
  EXPECT_FALSE(run.reply(0).ok);
  EXPECT_EQ(run.reply(0).json.rfind("\"Erro JSON: ", 0), 0u) << run.reply(0).json;
  EXPECT_TRUE(
      logged("Conteudo news indisponivel: Falha HTTP 404 em " + news_url_ + ". Resposta: not here"))
      << log();
  EXPECT_EQ(server_.request_count("/content/events.json"), 0u);
  EXPECT_EQ(server_.request_count("/content/bosses.json"), 0u);
}

TEST_F(ContentFeeds, CacheThatCannotBeWrittenFailsAlthoughTheFetchWorked) {
  fs::create_directories(cache("news"));
  serve_all(R"({"items": []})", R"({"items": []})", R"({"items": []})");

  const auto run = get_content();
  EXPECT_FALSE(run.reply(0).ok);
  EXPECT_EQ(run.reply(0).json.rfind("\"Erro de arquivo: ", 0), 0u) << run.reply(0).json;
  EXPECT_EQ(server_.request_count("/content/news.json"), 1u);
  EXPECT_EQ(server_.request_count("/content/events.json"), 0u);
}

}  // namespace
}  // namespace launcher
