// get_content end to end: launcher-invoke against a local content server, with
// the cache files and the log on disk.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "base/text.hpp"
#include "install/content_feeds.hpp"
#include "net/http_fetch.hpp"
#include "support/http_test_server.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::HttpResponse;
using test::read_file;
using test::write_file;

// What a command may use at most, whatever the server answers.
constexpr std::size_t kCommandMemory = std::size_t{512} * 1024 * 1024;

// Zeros in an array nested depth levels deep, the whole text about bytes long.
std::string nested_zeros(int depth, std::size_t bytes) {
  // The loop keeps room for one more zero and the closing brackets, so the text ends at bytes or
  // one byte below and never above: depth 1 gives "[0,0]" for 6 bytes and "[0,0,0]" for 7. Tests
  // that pass the download bound itself rely on this.
  std::string text(static_cast<std::size_t>(depth), '[');
  while (text.size() + 2 + static_cast<std::size_t>(depth) < bytes)
    text += "0,";
  text += "0";
  text.append(static_cast<std::size_t>(depth), ']');
  return text;
}

// A JSON string of exactly bytes bytes.
std::string long_string(std::size_t bytes) {
  // The two quotes count towards the size, so bytes must be at least 2; below that the unsigned
  // subtraction wraps around. A call with 5 gives three x between quotes.
  return "\"" + std::string(bytes - 2, 'x') + "\"";
}

// {"items":[…]} of events as a real feed lists them, up to bytes: 2.1 times
// as large formatted.
std::string ordinary_items(std::size_t bytes) {
  std::string text = R"({"items":[)";
  for (int id = 1;; ++id) {
    const std::string number = std::to_string(id);
    const std::string item = R"({"id":)" + number + R"(,"boss":)" + std::to_string(id % 9) +
                             R"(,"when":{"day":18,"hour":20},"pvp":true,"tier":2},)";
    // The 2 leaves room for the closing characters. As the last comma is overwritten and just one
    // brace is added, the finished text stays below bytes.
    if (text.size() + item.size() + 2 > bytes)
      break;
    text += item;
  }
  // Turns the comma after the last item into the closing bracket. This needs at least one item to
  // have fitted; otherwise it would overwrite the opening bracket.
  text.back() = ']';
  return text + "}";
}

// A list of 1e15, which is written 1000000000000000.0, up to bytes.
std::string repeated_numbers(std::size_t bytes) {
  std::string text = "[1e15";
  // Each round adds five characters and the 6 also counts the closing bracket, so the result never
  // passes bytes. Written anew, the five characters "1e15," become the nineteen of
  // "1000000000000000.0,", which is the factor of 3.8 named in the test below.
  while (text.size() + 6 <= bytes)
    text += ",1e15";
  return text + "]";
}

// An address on 127.0.0.1 where nothing listens.
std::string refused_url(const std::string& path) {
  // The zeroed address asks for port 0, so bind makes the system choose a free port. Nothing calls
  // listen, and closing the socket gives the port back, so a connection to it is refused.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  // Overwrites address with what was really bound; before this call sin_port is still 0.
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
}

// Runs the tool against a local server and a folder of its own for each test. A test first sets
// routes, cache files and, where needed, the URLs or base_, then calls get_content(), and
// afterwards looks at the reply, the caches, the log and the server's request counts.
class ContentFeeds : public testing::Test {
 protected:
  void SetUp() override {
    news_url_ = server_.url("/content/news.json");
    events_url_ = server_.url("/content/events.json");
    bosses_url_ = server_.url("/content/bosses.json");
    base_ = dir_ / "launcher";
  }

  // Writes the configuration anew on each call, so changes made to the URLs or to base_ since
  // SetUp or the last call take effect. The run holds a single command, whose answer is reply(0).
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
    // A log that was never created reads as empty, so comparing with "" means that nothing was
    // logged, whether or not the file exists.
    return fs::exists(file) ? read_file(file) : "";
  }
  bool logged(const std::string& text) const {
    // The bracket and blank before the text and the line break after it make this match the whole
    // message of a line, not just a part of it. The line's prefix is left out of the comparison.
    return log().find("] " + text + "\n") != std::string::npos;
  }
  void serve_all(const std::string& news, const std::string& events, const std::string& bosses) {
    // Several tests call this and then route one path again with a failure; they rely on the later
    // route replacing the earlier one.
    server_.route("/content/news.json", HttpResponse::json(news));
    server_.route("/content/events.json", HttpResponse::json(events));
    server_.route("/content/bosses.json", HttpResponse::json(bosses));
  }

  test::TempDir dir_;
  fs::path base_;
  test::HttpTestServer server_;
  // These go into the configuration when get_content() runs, so a test that redirects a feed has
  // to change them before that call.
  std::string news_url_, events_url_, bosses_url_;
};

TEST_F(ContentFeeds, AllServedAreRepliedAndCachedInKeyOrder) {
  // An older cache that the successful fetch has to overwrite; "stale" must show up neither in the
  // reply nor in the file.
  write_file(cache("news"), R"({"items": ["stale"]})");
  serve_all(R"({"title": "Novidades", "items": [{"url": "https://x", "id": 1}]})",
            R"({"items": [], "active": true})", R"({"z": null, "a": {"y": 2, "b": 1}})");

  const auto run = get_content();
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  // Members inside each feed come out sorted by key, while news, events and bosses keep their
  // fixed order. The reply is compact; the caches below hold the same values indented by two
  // blanks and without a final line break.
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
  // A list, a bare number and null: a feed need not be an object. Sorting touches object keys
  // alone, so the list keeps its order.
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
  // Already compact and in key order, so it can be expected in the reply character for character.
  const std::string cached = R"({"items":[{"title":"Cerco","when":"sabado"}]})";
  write_file(cache("events"), cached);

  const auto run = get_content();
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(run.reply(0).json,
            R"({"news":{"items":[]},"events":)" + cached + R"(,"bosses":{"items":[]}})");
  // Compared only up to the colon, because the reason that follows is not fixed by this test.
  EXPECT_NE(log().find("] Conteudo events indisponivel: Falha ao acessar " + events_url_ + ": "),
            std::string::npos)
      << log();
  EXPECT_EQ(read_file(cache("events")), cached) << "a failed fetch must not rewrite the cache";
}

TEST_F(ContentFeeds, ServerFaultsAreLoggedAndTheCacheServed) {
  write_file(cache("news"), R"({"items": ["cached news"]})");
  write_file(cache("events"), R"({"items": ["cached events"]})");
  // The line breaks in this body appear as blanks in the expected log line, which keeps the
  // failure on one line of the log.
  server_.route("/content/news.json",
                HttpResponse::text(500, "<html>\n<body>Erro interno</body>\n</html>", "text/html"));
  // Status 200 does not make a fetch good: a body that is not JSON counts as a failure too, and
  // the cache is served.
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
  // Checked in two pieces, since the reader's own message stands between them. The second search
  // starts where the first piece was found, so an earlier line cannot satisfy it.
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
  // Each of these ends in the empty feed and a successful command. In the second, 0xC3 opens a
  // two-byte letter but 0x28 cannot continue it.
  const Case cases[] = {
      {"no cache", [](const fs::path&) {}},
      {"not UTF-8",
       [](const fs::path& cache) { write_file(cache, "{\"items\": [\"\xC3\x28\"]}"); }},
      // Without the blank, the two halves would make one letter.
      {"not UTF-8 where a blank splits a letter",
       [](const fs::path& cache) { write_file(cache, "{\"items\": [\xC3\n  \xA9]}"); }},
      {"a folder", [](const fs::path& cache) { fs::create_directories(cache); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so that no cache or log left by the one before can affect it.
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
  // Valid UTF-8 but not JSON. Unlike the unreadable caches above, this is an error of the command
  // and not an empty feed.
  write_file(cache("news"), "this is not JSON");
  serve_all("unused", R"({"items": []})", R"({"items": []})");
  server_.route("/content/news.json", HttpResponse::text(404, "not here"));

  const auto run = get_content();
  ASSERT_TRUE(run.reply(0).answered);
  EXPECT_FALSE(run.reply(0).ok);
  // With position 0, rfind tests for a prefix. The leading quote belongs to it because the error
  // reply is itself a JSON string.
  EXPECT_EQ(run.reply(0).json.rfind("\"Erro JSON: ", 0), 0u) << run.reply(0).json;
  EXPECT_TRUE(
      logged("Conteudo news indisponivel: Falha HTTP 404 em " + news_url_ + ". Resposta: not here"))
      << log();
  // Feeds are handled one after another with news first, so its error ends the command before the
  // other two are requested.
  EXPECT_EQ(server_.request_count("/content/events.json"), 0u);
  EXPECT_EQ(server_.request_count("/content/bosses.json"), 0u);
}

// A cache that is not JSON is the reader's error, placed where it is in the
// file however the file is indented.
TEST_F(ContentFeeds, ACacheThatIsNotJsonGivesTheErrorAtItsPlaceInTheFile) {
  for (const std::string text : {
           "this is not JSON",
           "{\n  \"items\": [\n    1,\n    x\n  ]\n}",
           "[\n  1,\n  2\n  3\n]",
           "{}\n\n   trailing",
           "[\n  1,\n\n  ",
           "  \n \t ",
           "[\"a\nb\"]",
           "[\n  \"\\\" \\\\\",\n  nul\n]",
       }) {
    SCOPED_TRACE(text);
    write_file(cache("news"), text);
    server_.route("/content/news.json", HttpResponse::text(404, "not here"));
    const auto run = get_content();
    // The expected text comes from parsing the file's content unchanged, so the tool has to report
    // the same line and column.
    EXPECT_EQ(run.reply(0).json, json::quote(to_launcher_error(parse_json(text).error()).text()));
  }
}

// Every feed the fetch takes is cached and, once the server fails, read back
// from the cache as it was: the shapes that grow most on the way are here.
TEST_F(ContentFeeds, FeedsWithinTheirBoundAreCachedAndReadBack) {
  const struct {
    const char* name;
    std::string feed;
  } cases[] = {
      {"a text as long as the download bound", long_string(kMaxFeedBytes)},
      {"ordinary items up to the download bound", ordinary_items(kMaxFeedBytes)},
      // 127 levels of indentation before each of 520,000 zeros: 130 MiB formatted.
      {"zeros nested as deep as a feed may be", nested_zeros(127, kMaxFeedBytes)},
      {"numbers written anew at 3.8 times their length", repeated_numbers(kMaxFeedBytes)},
      {"bytes that are not UTF-8, each written as three",
       "\"" + std::string(kMaxFeedBytes - 2, '\xFF') + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, and the second run of each logs a failure that would break the
    // empty-log check of the next.
    fs::remove(base() / "Launcher" / "logs" / "launcher.log");
    serve_all(c.feed, R"({"items": []})", R"({"items": []})");
    // Built the way the reply should be: bad bytes replaced first, then parsed, then written
    // compactly. The feed itself could not be compared, as its spelling may change on the way.
    const std::string expected = R"({"news":)" +
                                 json::to_compact(parse_json(lossy_utf8(c.feed)).value()) +
                                 R"(,"events":{"items":[]},"bosses":{"items":[]}})";

    const auto fetched = get_content();
    ASSERT_TRUE(fetched.reply(0).ok) << fetched.reply(0).json.substr(0, 300);
    // A plain comparison instead of EXPECT_EQ, so that a failure does not print two texts of a
    // megabyte or more.
    EXPECT_TRUE(fetched.reply(0).json == expected);
    EXPECT_EQ(log(), "");

    // Now the news can only come from the cache that the first run wrote, and the reply must be
    // the same as before.
    server_.route("/content/news.json", HttpResponse::text(503, "down"));
    const auto cached = get_content();
    ASSERT_TRUE(cached.reply(0).ok) << cached.reply(0).json.substr(0, 300);
    EXPECT_TRUE(cached.reply(0).json == expected);
    EXPECT_TRUE(
        logged("Conteudo news indisponivel: Falha HTTP 503 em " + news_url_ + ". Resposta: down"))
        << log();
  }
}

TEST_F(ContentFeeds, FeedsPastTheirBoundsAreFailedFetchesThatKeepTheCache) {
  const std::string cached = R"({"items":["cached news"]})";
  const struct {
    const char* name;
    std::string feed;
    std::string before_address, after_address;  // the logged failure
  } cases[] = {
      {"one byte past the download bound", long_string(kMaxFeedBytes + 1),
       "Falha ao ler resposta de ", ": resposta maior que o limite de 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each fetch here fails, so this content must come back in the reply and still be in the file
    // afterwards.
    write_file(cache("news"), cached);
    serve_all(c.feed, R"({"items": []})", R"({"items": []})");

    const auto run = get_content();
    ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json.substr(0, 300);
    EXPECT_EQ(run.reply(0).json,
              R"({"news":)" + cached + R"(,"events":{"items":[]},"bosses":{"items":[]}})");
    EXPECT_TRUE(
        logged("Conteudo news indisponivel: " + c.before_address + news_url_ + c.after_address))
        << log();
    EXPECT_EQ(read_file(cache("news")), cached);
    fs::remove(base() / "Launcher" / "logs" / "launcher.log");
  }
}

// The bound counts what a cache holds, not how it is indented.
TEST_F(ContentFeeds, CachePastItsBoundIsNotReadBack) {
  // Each run of blanks is longer than the bound by itself. With both around the text the file is
  // three times the bound plus 8 bytes, and it must still be read.
  const std::string blanks = "\n" + std::string(kMaxFeedCacheBytes, ' ') + "\t\r\n";
  const std::string at_the_bound = long_string(kMaxFeedCacheBytes);
  const struct {
    const char* name;
    std::string file;
    std::string served;  // the news in the reply
  } cases[] = {
      {"exactly the bound", at_the_bound, at_the_bound},
      {"exactly the bound amid blanks", blanks + at_the_bound + blanks, at_the_bound},
      {"one byte more", long_string(kMaxFeedCacheBytes + 1), R"({"items":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(cache("news"), c.file);
    serve_all("unused", R"({"items": []})", R"({"items": []})");
    server_.route("/content/news.json", HttpResponse::text(404, "not here"));

    const auto run = get_content();
    ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json.substr(0, 300);
    EXPECT_TRUE(run.reply(0).json ==
                R"({"news":)" + c.served + R"(,"events":{"items":[]},"bosses":{"items":[]}})");
  }
}

TEST_F(ContentFeeds, HostileFeedsOfThirtyTwoMebibytesCostLittleMemory) {
  // Far past the 1 MiB a download may have, so all three fetches fail. With no cache on disk
  // either, each feed falls back to the empty one.
  const std::size_t size = std::size_t{32} * 1024 * 1024;
  serve_all(nested_zeros(1, size), nested_zeros(120, size), nested_zeros(1, size));

  const auto run = get_content();
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json.substr(0, 300);
  EXPECT_EQ(run.reply(0).json,
            R"({"news":{"items":[]},"events":{"items":[]},"bosses":{"items":[]}})");
  // The empty feed given in place of a failed fetch is not stored as a cache.
  for (const char* kind : {"news", "events", "bosses"})
    EXPECT_FALSE(fs::exists(cache(kind))) << kind;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The peak is compared only when the tool is not the Windows one. Sanitizer builds skip this as
  // well, because their own bookkeeping adds to the resident memory.
  if (!test::invoke_tool_is_windows()) {
    EXPECT_LT(run.peak_resident_bytes, kCommandMemory);
  }
#endif
}

TEST_F(ContentFeeds, CacheThatCannotBeWrittenFailsAlthoughTheFetchWorked) {
  // A folder in the cache file's place makes the write fail.
  fs::create_directories(cache("news"));
  serve_all(R"({"items": []})", R"({"items": []})", R"({"items": []})");

  const auto run = get_content();
  EXPECT_FALSE(run.reply(0).ok);
  EXPECT_EQ(run.reply(0).json.rfind("\"Erro de arquivo: ", 0), 0u) << run.reply(0).json;
  // The news was fetched, yet the command fails and never asks for events: a feed's cache is
  // written before the next feed is requested.
  EXPECT_EQ(server_.request_count("/content/news.json"), 1u);
  EXPECT_EQ(server_.request_count("/content/events.json"), 0u);
}

}  // namespace
}  // namespace launcher
