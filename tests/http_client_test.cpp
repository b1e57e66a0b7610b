// The HTTP client's own seam: what a body sink does inside the exchange, the
// length a head announces, the certificates and the redirects it follows.
#include "platform/http_client.hpp"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/http_test_server.hpp"
#include "support/tls_test_server.hpp"

namespace launcher {
namespace {

using test::HttpResponse;
using test::HttpTestServer;
using test::Script;
using test::TestCertificate;
using test::TestRootTrust;
using test::TlsTestServer;

// Throws from the given step, as a sink that runs out of memory would.
class ThrowingSink : public platform::HttpBodySink {
 public:
  enum class Step { Head, Body };
  explicit ThrowingSink(Step step) : step_(step) {}
  bool on_head(const platform::HttpHead&) override {
    if (step_ == Step::Head)
      throw std::bad_alloc();
    return true;
  }
  bool on_body(std::string_view) override {
    if (step_ == Step::Body)
      throw std::runtime_error("sink failed");
    return true;
  }

 private:
  Step step_;
};

// A shown address keeps everything but the user name and password, and an
// address without them is shown exactly as it was given.
TEST(HttpClient, AShownAddressCarriesNoUserNameOrPassword) {
  const struct {
    const char* address;
    const char* shown;
  } cases[] = {
      {"http://user:s3cret@127.0.0.1:8080/a/b.zip?x=1#f", "http://127.0.0.1:8080/a/b.zip?x=1#f"},
      {"https://user@example.com/feed.json", "https://example.com/feed.json"},
      {"https://:s3cret@example.com/", "https://example.com/"},
      {"http://us%40er:s3%3Acret@example.com/", "http://example.com/"},
      {"ftp://user:s3cret@example.com/x", "ftp://example.com/x"},
      // Not read as addresses by the client, and still stripped.
      {"http://user:s3cret@/x", "http:///x"},
      {"user:s3cret@example.com/x", "example.com/x"},
      // Nothing to strip: the text as given, however the client would write it.
      {"HTTP://Example.COM:80/a@b?c=d@e", "HTTP://Example.COM:80/a@b?c=d@e"},
      {"http://example.com/path?who=a@b", "http://example.com/path?who=a@b"},
      {"not an address", "not an address"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(platform::shown_address(c.address), c.shown);
  }
}

// The client runs the sink inside the HTTP library's C callbacks: a throw
// there becomes a failed exchange, never an exception through the library.
TEST(HttpClient, ASinkThatThrowsFailsTheExchange) {
  HttpTestServer server;
  server.route("/doc.json", HttpResponse::json(R"({"a":1})"));
  platform::HttpGet request;
  request.url = server.url("/doc.json");
  for (const ThrowingSink::Step step : {ThrowingSink::Step::Head, ThrowingSink::Step::Body}) {
    SCOPED_TRACE(step == ThrowingSink::Step::Head ? "head" : "body");
    ThrowingSink sink(step);
    Result<void, platform::HttpFailure> exchange = platform::http_get(request, sink);
    ASSERT_TRUE(exchange.is_error());
    EXPECT_EQ(exchange.error().kind, platform::HttpFailureKind::Body);
    EXPECT_EQ(exchange.error().text,
              "request or response body error for url (" + request.url + ")");
  }
}

// Keeps what the exchange delivered.
class KeepingSink : public platform::HttpBodySink {
 public:
  bool on_head(const platform::HttpHead& answered) override {
    head = answered;
    return true;
  }
  bool on_body(std::string_view piece) override {
    body.append(piece);
    return true;
  }
  std::optional<platform::HttpHead> head;
  std::string body;
};

struct Answer {
  std::optional<platform::HttpFailure> failure;
  std::optional<platform::HttpHead> head;
  std::string body;
};

Answer get(const std::string& url) {
  platform::HttpGet request;
  request.url = url;
  request.total_timeout = std::chrono::seconds(20);
  KeepingSink sink;
  auto exchange = platform::http_get(request, sink);
  Answer answer{std::nullopt, sink.head, sink.body};
  if (exchange.is_error())
    answer.failure = exchange.error();
  return answer;
}

std::string head_with_lengths(std::initializer_list<std::string> lengths) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  for (const std::string& length : lengths)
    head += "Content-Length: " + length + "\r\n";
  return head + "Connection: close\r\n\r\n";
}

// A length is the one the body is read by, or the answer is refused before
// its body: two that disagree, or one past what the client can count, would
// have the body read by one length and checked by another.
TEST(HttpClient, TheAnnouncedLengthIsTheOneTheBodyIsReadByOrTheAnswerIsRefused) {
  HttpTestServer server;
  const std::string body(262926, 'b');
  const struct {
    const char* name;
    std::string head;
    std::optional<std::uint64_t> length;  // nullopt: refused
    std::size_t body_bytes = 0;           // what the sink gets when accepted
  } cases[] = {
      {"one length", head_with_lengths({"262926"}), 262926, 262926},
      {"two that agree", head_with_lengths({"262926", "262926"}), 262926, 262926},
      {"a list that agrees", head_with_lengths({"262926, 262926"}), 262926, 262926},
      {"leading zeros", head_with_lengths({"00262926"}), 262926, 262926},
      {"5 then 262926", head_with_lengths({"5", "262926"}), std::nullopt},
      {"262926 then 5", head_with_lengths({"262926", "5"}), std::nullopt},
      {"a list that disagrees", head_with_lengths({"5, 262926"}), std::nullopt},
      {"2^64 + 5", head_with_lengths({"18446744073709551621"}), std::nullopt},
      {"2^64", head_with_lengths({"18446744073709551616"}), std::nullopt},
      {"2^63", head_with_lengths({"9223372036854775808"}), std::nullopt},
      {"not a number", head_with_lengths({"5x"}), std::nullopt},
      // A transfer coding frames the body itself; the length is none.
      {"chunked beside a length",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n"
       "Connection: close\r\n\r\n",
       std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool chunked = c.head.find("chunked") != std::string::npos;
    server.route("/p.zip",
                 Script().send(c.head).send(chunked ? "a\r\n0123456789\r\n0\r\n\r\n" : body));
    const std::string url = server.url("/p.zip");
    const Answer answer = get(url);
    if (chunked) {
      ASSERT_FALSE(answer.failure) << answer.failure->text;
      ASSERT_TRUE(answer.head);
      EXPECT_EQ(answer.head->content_length, std::nullopt);
      EXPECT_EQ(answer.body, "0123456789");
    } else if (c.length) {
      ASSERT_FALSE(answer.failure) << answer.failure->text;
      ASSERT_TRUE(answer.head);
      EXPECT_EQ(answer.head->content_length, c.length);
      EXPECT_EQ(answer.body.size(), c.body_bytes);
    } else {
      ASSERT_TRUE(answer.failure);
      EXPECT_EQ(answer.failure->kind, platform::HttpFailureKind::Request);
      EXPECT_EQ(answer.failure->text, "error sending request for url (" + url + ")");
      EXPECT_FALSE(answer.head);
      EXPECT_TRUE(answer.body.empty());
    }
  }
}

// The manifest's digests vouch for every installed file, and TLS for the
// manifest: a certificate of an unknown issuer, for another host or out of
// date ends the exchange before the request is sent. Behind each certificate
// is the real answer, so a client that took it would show. The test root is
// trusted where the system lets a test arrange that (Windows' root store);
// elsewhere its certificates are refused as of an unknown issuer.
TEST(HttpClient, OnlyATrustedCertificateForTheHostInItsTimeIsAccepted) {
  HttpTestServer server;
  server.route("/doc.json", HttpResponse::json(R"({"a":1})"));
  TestRootTrust trust;
  const struct {
    TestCertificate certificate;
    const char* name;
    bool accepted;
  } cases[] = {
      {TestCertificate::Trusted, "trusted", trust.arranged()},
      {TestCertificate::SelfSigned, "self-signed", false},
      {TestCertificate::OtherHost, "another host", false},
      {TestCertificate::Expired, "expired", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer tls(c.certificate, server);
    const std::string url = tls.url("/doc.json");
    const std::size_t served_before = server.request_count("/doc.json");
    const Answer answer = get(url);
    EXPECT_GE(tls.handshakes_attempted(), 1u);
    if (c.accepted) {
      ASSERT_FALSE(answer.failure) << answer.failure->text;
      EXPECT_EQ(answer.body, R"({"a":1})");
    } else {
      ASSERT_TRUE(answer.failure);
      EXPECT_EQ(answer.failure->kind, platform::HttpFailureKind::Request);
      EXPECT_EQ(answer.failure->text, "error sending request for url (" + url + ")");
      EXPECT_EQ(server.request_count("/doc.json"), served_before);
    }
  }
}

// One redirect must not take a request begun over HTTPS into the clear; from
// HTTP to HTTPS, or within HTTPS, it is followed.
TEST(HttpClient, ARequestBegunOverHttpsNeverGoesOnOverHttp) {
  TestRootTrust trust;
#ifndef _WIN32
  // Refused at its certificate, the request would never reach the redirect.
  if (!trust.arranged()) {
    const test::TrustingRun run = test::rerun_current_test_trusting_test_root();
    EXPECT_TRUE(run.passed) << run.output;
    return;
  }
#endif
  HttpTestServer server;
  server.route("/doc.json", HttpResponse::json(R"({"a":1})"));
  TlsTestServer tls(TestCertificate::Trusted, server);
  server.route("/to-http.json", HttpResponse::redirect(302, server.url("/doc.json")));
  server.route("/to-https.json", HttpResponse::redirect(301, tls.url("/doc.json")));
  server.route("/within-https.json", HttpResponse::redirect(307, "/doc.json"));

  const std::string to_http = tls.url("/to-http.json");
  const Answer downgraded = get(to_http);
  ASSERT_TRUE(downgraded.failure);
  EXPECT_EQ(downgraded.failure->kind, platform::HttpFailureKind::Redirect);
  EXPECT_EQ(downgraded.failure->text, "error following redirect for url (" + to_http + ")");
  EXPECT_FALSE(downgraded.head);
  // Nothing went out in the clear.
  EXPECT_EQ(server.request_count("/doc.json"), 0u);

  for (const std::string& url : {server.url("/to-https.json"), tls.url("/within-https.json")}) {
    SCOPED_TRACE(url);
    const Answer followed = get(url);
    ASSERT_FALSE(followed.failure) << followed.failure->text;
    EXPECT_EQ(followed.body, R"({"a":1})");
  }
}

}  // namespace
}  // namespace launcher
