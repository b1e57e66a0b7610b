// The HTTP client's own seam: what a body sink does inside the exchange.
#include "platform/http_client.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "support/http_test_server.hpp"

namespace launcher {
namespace {

using test::HttpResponse;
using test::HttpTestServer;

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

}  // namespace
}  // namespace launcher
