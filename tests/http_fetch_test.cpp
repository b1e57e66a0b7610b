#include "net/http_fetch.hpp"

#include <gtest/gtest.h>

#include "core/records/game_manifest.hpp"
#include "support/http_test_server.hpp"
#include "support/tls_test_server.hpp"

namespace launcher {
namespace {

using namespace std::chrono_literals;
using test::HttpResponse;
using test::HttpTestServer;
using test::Script;

LauncherConfig config_with_timeout(std::uint64_t milliseconds) {
  LauncherConfig config = default_launcher_config();
  config.requestTimeoutMs = milliseconds;
  return config;
}

std::string fetch_error(const LauncherConfig& config, const std::string& url) {
  auto result = fetch_json_value(config, url);
  if (result.has_value())
    return "(success)";
  EXPECT_EQ(result.error().kind(), LauncherError::Kind::Message);
  return result.error().text();
}

class FetchJson : public ::testing::Test {
 protected:
  HttpTestServer server;
  LauncherConfig config = config_with_timeout(5000);
};

TEST_F(FetchJson, ReadsTheDocumentAskingForJson) {
  server.route("/feed.json", HttpResponse::json(R"({"items":[1,"dois"]})"));
  auto result = fetch_json_value(config, server.url("/feed.json"));
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(*result, JsonValue(JsonValue::Object{
                         {"items", JsonValue(JsonValue::Array{JsonValue(1), JsonValue("dois")})}}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

TEST_F(FetchJson, DecodesCompressedBodies) {
  const std::string document = R"({"news":"Atualizacao disponivel","n":7})";
  const struct {
    const char* encoding;
    std::string bytes;
  } cases[] = {
      {"gzip", test::gzip_bytes(document)},
      {"deflate", test::deflate_bytes(document)},
      {"br", test::brotli_bytes(document)},
      {"zstd", test::zstd_bytes(document)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    HttpResponse response = HttpResponse::json(c.bytes);
    response.headers.emplace_back("Content-Encoding", c.encoding);
    server.route("/doc.json", response);
    auto result = fetch_json_value(config, server.url("/doc.json"));
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(*result, parse_json(document).value());
    auto accepted = server.requests().back().header("Accept-Encoding").value_or("");
    EXPECT_NE(accepted.find(c.encoding), std::string::npos) << accepted;
  }
}

TEST_F(FetchJson, ReadsATypedRecordThroughItsReader) {
  server.route("/manifest.json", HttpResponse::json(R"({"baseClient": 3})"));
  auto result =
      fetch_json<GameManifest>(config, server.url("/manifest.json"), &parse_game_manifest);
  ASSERT_TRUE(result.is_error());
  EXPECT_TRUE(
      result.error().text().starts_with("JSON invalido em " + server.url("/manifest.json") + ": "))
      << result.error().text();
}

TEST_F(FetchJson, StatusOutsideTwoHundredsQuotesTheAnswer) {
  const struct {
    int status;
    std::string body;
    std::string snippet;
  } cases[] = {
      {404, "<html>\r\n<body>Not here</body></html>", "<html>  <body>Not here</body></html>"},
      {500, "", ""},
      {302, "moved", "moved"},  // a redirect without Location is not followed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.route("/manifest.json", HttpResponse::text(c.status, c.body, "text/html"));
    std::string url = server.url("/manifest.json");
    EXPECT_EQ(fetch_error(config, url),
              "Falha HTTP " + std::to_string(c.status) + " em " + url + ". Resposta: " + c.snippet);
  }
}

TEST_F(FetchJson, InvalidDocumentNamesReaderErrorContentTypeAndStart) {
  const std::string page = "<!DOCTYPE html>\n<html>\t" + std::string(300, 'x') + "</html>";
  const struct {
    const char* name;
    std::string head_content_type;  // the raw header line, or "" for none
    std::string body;
    std::string shown_type;
  } cases[] = {
      {"html page", "Content-Type: text/html; charset=UTF-8\r\n", page, "text/html; charset=UTF-8"},
      {"empty body", "Content-Type: application/json\r\n", "", "application/json"},
      {"no content type", "", "nope", "sem content-type"},
      {"byte above 0x7E", "Content-Type: text/pl\xE9in\r\n", "nope", "sem content-type"},
      {"tab kept", "Content-Type: text/plain;\tx=1\r\n", "nope", "text/plain;\tx=1"},
      {"empty content type", "Content-Type:\r\n", "nope", ""},
      {"trailing text", "Content-Type: application/json\r\n", "{\"a\":1} x", "application/json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/manifest.json",
                 Script().send("HTTP/1.1 200 OK\r\n" + c.head_content_type +
                               "Content-Length: " + std::to_string(c.body.size()) +
                               "\r\nConnection: close\r\n\r\n" + c.body));
    std::string url = server.url("/manifest.json");
    std::string reader_error = parse_json(c.body).error().text();
    EXPECT_EQ(fetch_error(config, url), "JSON invalido em " + url + ": " + reader_error +
                                            ". Content-Type: " + c.shown_type +
                                            ". Inicio da resposta: " + response_snippet(c.body));
  }
}

TEST_F(FetchJson, InvalidUtf8InsideAStringBecomesReplacementCharacters) {
  server.route("/feed.json", HttpResponse::json("{\"t\":\"a\xFF\xC3(b\xE2\x82\"}"));
  auto result = fetch_json_value(config, server.url("/feed.json"));
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->find("t")->as_string(), "a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD");
}

TEST_F(FetchJson, FollowsRedirects) {
  server.route("/old.json", [] {
    HttpResponse moved = HttpResponse::redirect(301, "/new.json");
    moved.body = "<html>moved</html>";
    moved.content_type = "text/html";
    return moved;
  }());
  server.route("/temp.json", HttpResponse::redirect(307, "/old.json"));
  server.route("/new.json", HttpResponse::json("[true]"));
  auto result = fetch_json_value(config, server.url("/temp.json"));
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(*result, JsonValue(JsonValue::Array{JsonValue(true)}));
}

TEST_F(FetchJson, FailuresBeforeTheAnswerAreAccessFailures) {
  server.route("/loop.json", HttpResponse::redirect(302, "/loop.json"));
  server.route("/slow-head.json", Script().pause(2s).send(HttpResponse::json("{}").serialize()));
  server.route("/closed.json", Script());
  // Behind a certificate no system trusts, a real document: taking the
  // certificate would read it.
  server.route("/secure.json", HttpResponse::json("{}"));
  test::TlsTestServer tls(test::TestCertificate::SelfSigned, server);
  // Only the slow head needs the short wait; the other failures must not turn
  // into timeouts on a loaded machine.
  const LauncherConfig quick = config_with_timeout(300);
  const LauncherConfig patient = config_with_timeout(10000);

  const std::string refused = test::loopback::refused_url("/manifest.json");
  const std::string loop = server.url("/loop.json");
  const std::string slow = server.url("/slow-head.json");
  const std::string closed = server.url("/closed.json");
  const std::string untrusted = tls.url("/secure.json");
  const struct {
    std::string url;
    std::string expected;
    bool short_wait = false;
  } cases[] = {
      {refused,
       "Falha ao acessar " + refused + ": error sending request for url (" + refused + ")"},
      {loop, "Falha ao acessar " + loop + ": error following redirect for url (" + loop + ")"},
      {slow, "Falha ao acessar " + slow + ": error sending request for url (" + slow + ")", true},
      {closed, "Falha ao acessar " + closed + ": error sending request for url (" + closed + ")"},
      {untrusted,
       "Falha ao acessar " + untrusted + ": error sending request for url (" + untrusted + ")"},
      {"not an address", "Falha ao acessar not an address: builder error"},
      {"ftp://127.0.0.1/a.json",
       "Falha ao acessar ftp://127.0.0.1/a.json: builder error for url (ftp://127.0.0.1/a.json)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(fetch_error(c.short_wait ? quick : patient, c.url), c.expected);
  }
  EXPECT_GE(tls.handshakes_attempted(), 1u);

  // A zero timeout leaves no time for any answer.
  server.route("/manifest.json", HttpResponse::json("{}"));
  const std::string good = server.url("/manifest.json");
  EXPECT_EQ(fetch_error(config_with_timeout(0), good),
            "Falha ao acessar " + good + ": error sending request for url (" + good + ")");
}

TEST_F(FetchJson, FailuresWhileReadingTheBodyAreReadFailures) {
  HttpResponse head = HttpResponse::json("");
  head.headers.emplace_back("Content-Length", "40");
  server.route("/stalled.json", Script().send_head(head).send("{\"a\":").pause(2s).send("1}"));
  server.route("/short.json", Script().send_head(head).send("{\"a\":1"));
  server.route("/reset.json", Script().send_head(head).send("{\"a\":").pause(50ms).reset());
  HttpResponse broken = HttpResponse::json("definitely not gzip");
  broken.headers.emplace_back("Content-Encoding", "gzip");
  server.route("/broken.json", broken);
  LauncherConfig quick = config_with_timeout(300);

  const struct {
    const char* path;
    const char* phrase;
  } cases[] = {
      {"/stalled.json", "request or response body error"},
      {"/short.json", "request or response body error"},
      {"/reset.json", "request or response body error"},
      {"/broken.json", "error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string url = server.url(c.path);
    EXPECT_EQ(fetch_error(quick, url),
              "Falha ao ler resposta de " + url + ": " + c.phrase + " for url (" + url + ")");
  }
}

TEST_F(FetchJson, DecodedDocumentIsBoundedWhateverItsSizeOnTheWire) {
  const std::string document = R"({"a":1})";
  const struct {
    const char* name;
    std::size_t size;
    bool read;
  } cases[] = {
      {"exactly the bound", kMaxDocumentBytes, true},
      {"one byte more", kMaxDocumentBytes + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string whole = document;
    whole.resize(c.size, ' ');
    HttpResponse response = HttpResponse::json(test::gzip_bytes(whole));
    response.headers.emplace_back("Content-Encoding", "gzip");
    server.route("/big.json", response);
    const std::string url = server.url("/big.json");
    if (c.read) {
      auto result = fetch_json_value(config, url);
      ASSERT_TRUE(result.has_value()) << result.error().text();
      EXPECT_EQ(*result, parse_json(document).value());
    } else {
      EXPECT_EQ(fetch_error(config, url),
                "Falha ao ler resposta de " + url + ": resposta maior que o limite de 32 MiB");
    }
  }
}

TEST_F(FetchJson, TimeoutBoundsTheWholeExchange) {
  // Every piece comes well within the timeout, the whole answer does not.
  std::string document = "[" + std::string(20, ' ') + "]";
  server.route("/feed.json",
               Script().send_head(HttpResponse::json(document)).trickle(document, 2, 100ms));
  std::string url = server.url("/feed.json");
  EXPECT_EQ(
      fetch_error(config_with_timeout(500), url),
      "Falha ao ler resposta de " + url + ": request or response body error for url (" + url + ")");
}

TEST(ResponseSnippet, TakesTheFirst180CharactersAndBlanksLineBreaksAndTabs) {
  std::string two_byte;
  for (int i = 0; i < 200; ++i)
    two_byte += "\xC3\xA9";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {std::string(1000, 'a'), std::string(180, 'a')},
      {"a\tb", "a b"},
      {"x\r\ny\n", "x  y "},
      {two_byte, two_byte.substr(0, 360)},
      {"\x01 kept \x1F", "\x01 kept \x1F"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(response_snippet(c.text), c.expected);
}

}  // namespace
}  // namespace launcher
