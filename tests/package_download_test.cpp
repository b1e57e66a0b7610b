/*
 * Drives download_file against a local scripted HTTP server and compares three results of each
 * transfer: the bytes left on disk, the error text and the progress events. The fixture gives each
 * test its own server, temporary folder, destination path and configuration. A test first routes a
 * script that fixes what the server announces, what it sends and where it pauses or breaks off,
 * then downloads that route. The app passed in measures the destination file whenever an event is
 * emitted, so events and measured sizes are later compared index by index. Tests that need a chunk
 * callback, another destination or a fresh app call download_file directly.
 */
#include "net/package_download.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/http_test_server.hpp"
#ifndef _WIN32
#include <unistd.h>

#include "support/ordinary_user.hpp"
#endif
#include "support/os_error_texts.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_test_server.hpp"

namespace launcher {
namespace {

using namespace std::chrono_literals;
using test::HttpResponse;
using test::Script;

// Checks, as each event goes out, that the file already holds what it reports.
class CheckingApp : public test::RecordingApp {
 public:
  explicit CheckingApp(std::filesystem::path file) : file_(std::move(file)) {}
  // Records the event first, then measures the file at that very moment, one size for each event.
  // The error_code overload keeps a missing file from throwing inside the download: it yields the
  // largest uintmax_t value, which matches no byte count a test expects.
  void emit(std::string_view event, std::string payload_json) override {
    test::RecordingApp::emit(event, payload_json);
    std::error_code error;
    sizes_on_disk_.push_back(std::filesystem::file_size(file_, error));
  }
  const std::vector<std::uintmax_t>& sizes_on_disk() const { return sizes_on_disk_; }

 private:
  std::filesystem::path file_;
  // Grows by one entry per emitted event and is never cleared, so entry i belongs to event i over
  // the whole life of the app, across several downloads too.
  std::vector<std::uintmax_t> sizes_on_disk_;
};

// Builds a repeatable body in which lost or shifted bytes show up. The i / 7 term keeps the
// pattern from repeating every 256 bytes: byte 0 is 0, while byte 256 is (33536 + 36) & 0xFF = 36.
std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

// Sets the length by hand so that a script can promise more than it sends. send_content_length
// keeps its default, which the table of totals below reads as "a length was announced".
HttpResponse head_announcing(std::uint64_t length) {
  HttpResponse head;
  head.headers.emplace_back("Content-Length", std::to_string(length));
  return head;
}

// Switches the length header off, so that only a size hint can supply a total. The status is a
// parameter for the answers 204 and 304, which carry no body.
HttpResponse head_without_length(int status = 200) {
  HttpResponse head;
  head.status = status;
  head.send_content_length = false;
  return head;
}

// The order of the members matters: destination is built from temp and app from destination, and
// C++ initialises members in the order they are declared. GoogleTest makes a new fixture object
// for each test, so files, events and configuration changes don't carry over.
class DownloadFile : public ::testing::Test {
 protected:
  Result<void> download(const std::string& path,
                        std::optional<std::uint64_t> size_hint = std::nullopt) {
    return download_file(app, config, server.url(path), destination, "base-client", size_hint);
  }
  // Returns a fixed marker on success, so an unexpected success shows up as a text mismatch and
  // error() is never asked of a result that holds none.
  std::string failure_text(const std::string& path,
                           std::optional<std::uint64_t> size_hint = std::nullopt) {
    auto result = download(path, size_hint);
    if (result.has_value())
      return "(success)";
    return result.error().text();
  }

  test::HttpTestServer server;
  test::TempDir temp;
  std::filesystem::path destination = temp / "base-client.zip";
  CheckingApp app{destination};
  // Five seconds is well above the short pauses in the scripts. Tests about timeouts lower the
  // limit themselves, or pass a changed copy.
  LauncherConfig config = [] {
    LauncherConfig c = default_launcher_config();
    c.requestTimeoutMs = 5000;
    return c;
  }();
};

TEST_F(DownloadFile, StreamsTheBodyToDiskReportingEachChunkWritten) {
  const std::string body = pattern_bytes(3 * 1024 * 1024 + 123);
  // The first 716800 bytes arrive, then nothing for 400 ms, then the rest. The gap is far below
  // the 5000 ms limit, so it interrupts the body without ending the transfer.
  server.route("/base-client.zip", Script()
                                       .send_head(head_announcing(body.size()))
                                       .send(body.substr(0, 700 * 1024))
                                       .pause(400ms)
                                       .send(body.substr(700 * 1024)));
  // Each chunk's buffer is handed over once it is on disk; the one given back,
  // still full here, is where the next chunk gathers.
  std::string observed;
  auto result = download_file(app, config, server.url("/base-client.zip"), destination,
                              "base-client", body.size(), [&](std::string chunk) {
                                // observed still holds only the earlier chunks here, so the file
                                // must already have grown by this one. Appending before the check
                                // would count the chunk twice.
                                EXPECT_EQ(std::filesystem::file_size(destination),
                                          observed.size() + chunk.size());
                                observed.append(chunk);
                                return chunk;
                              });
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(test::read_file(destination), body);
  EXPECT_EQ(observed, body);
  // Counts, announced length and file are all compared with the plain body, which works only if
  // the server is asked not to compress it.
  EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), "identity");

  auto events = app.progress();
  ASSERT_GE(events.size(), 2u);
  // Starting at 0 with a strict comparison means that even the first event must report some bytes,
  // and that no two events may repeat a count.
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, "download");
    EXPECT_EQ(events[i].message, "Baixando base-client");
    EXPECT_EQ(events[i].total, body.size());
    EXPECT_GT(events[i].current, previous);
    EXPECT_EQ(events[i].current, app.sizes_on_disk()[i]);
    previous = events[i].current;
  }
  EXPECT_EQ(events.back().current, body.size());
  EXPECT_EQ(events.back().percent, 100u);
}

// The size the manifest or the repair index gives bounds the body: the first
// byte past it ends the download, the file holding the bytes up to the size.
// A size of 0 is no size: it bounds nothing and is no total.
TEST_F(DownloadFile, TotalIsTheAnnouncedLengthElseTheSizeHint) {
  // Received and expected are the same number here, because bytes past the limit are not counted:
  // with a size of 5000 and 6000 bytes sent, the text says 5000 of 5000.
  const auto too_large = [](std::uint64_t size) {
    const std::string bytes = std::to_string(size);
    return "Falha durante o download de base-client. Recebido " + bytes + " de " + bytes +
           " bytes. Erro: resposta maior que o tamanho esperado de " + bytes + " bytes";
  };
  const struct {
    const char* name;
    HttpResponse head;
    std::size_t sent;
    std::optional<std::uint64_t> hint;
    std::string expected;  // "" for success
    std::size_t kept;      // what the file holds
  } cases[] = {
      {"announced beats hint", head_announcing(1000), 1000, 5000, "", 1000},
      {"announced, cut short", head_announcing(1000), 600, std::nullopt,
       "Download incompleto de base-client. Recebido 600 de 1000 bytes.", 600},
      {"no length, no hint, empty", head_without_length(), 0, std::nullopt, "", 0},
      {"no length, no hint", head_without_length(), 4000, std::nullopt, "", 4000},
      {"no length, hint not reached", head_without_length(), 4000, 5000,
       "Download incompleto de base-client. Recebido 4000 de 5000 bytes.", 4000},
      {"no length, hint passed", head_without_length(), 6000, 5000, too_large(5000), 5000},
      {"announced past the hint, sent past it", head_announcing(1000), 1000, 600, too_large(600),
       600},
      {"no length, a size of 0", head_without_length(), 10, 0, "", 10},
      {"no length, a size of 0, empty", head_without_length(), 0, 0, "", 0},
      {"announced, a size of 0", head_announcing(1000), 1000, 0, "", 1000},
      {"announced, cut short, a size of 0", head_announcing(1000), 600, 0,
       "Download incompleto de base-client. Recebido 600 de 1000 bytes.", 600},
      // Answers that carry no body announce no length: the size is the total
      // they fall short of.
      {"204 without length", head_without_length(204), 0, 10,
       "Download incompleto de base-client. Recebido 0 de 10 bytes.", 0},
      {"304 without length", head_without_length(304), 0, 10,
       "Download incompleto de base-client. Recebido 0 de 10 bytes.", 0},
      {"204 without length, a size of 0", head_without_length(204), 0, 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for each case, so that the totals and the last count checked below come from this
    // download alone. The destination file does stay from case to case: the empty third body
    // follows a 600-byte file and must leave nothing of it.
    CheckingApp fresh(destination);
    std::string body = pattern_bytes(c.sent);
    server.route("/p.zip", Script().send_head(c.head).send(body));
    auto result =
        download_file(fresh, config, server.url("/p.zip"), destination, "base-client", c.hint);
    EXPECT_EQ(result.has_value() ? "" : result.error().text(), c.expected);
    EXPECT_EQ(test::read_file(destination), body.substr(0, c.kept));
    auto events = fresh.progress();
    // Every announcing head in the table says 1000, and that wins over the hint in the events even
    // where the hint ends the download. With 1000 announced and a hint of 600, the events carry a
    // total of 1000 while the error text speaks of 600.
    std::uint64_t total = c.head.send_content_length ? 1000 : c.hint.value_or(0);
    for (const auto& event : events)
      EXPECT_EQ(event.total, total);
    // No event before the first byte; the last one tells all that was kept.
    EXPECT_EQ(events.empty() ? 0 : events.back().current, c.kept);
  }
}

TEST_F(DownloadFile, ErrorStatusesCreateNoFileAndSendNoEvent) {
  const std::string url = server.url("/p.zip");
  // Codes with a standard name show that name even if the server sends no reason, as 413 does. For
  // 499 and 599 the server's own words are used, with quotes and backslashes escaped and bytes
  // outside printable ASCII written as \x and two hex digits. With neither, the placeholder stands
  // in. A 404 has its own message whatever its reason says.
  const struct {
    std::string status_line;
    std::string expected;
  } cases[] = {
      {"HTTP/1.1 404 Not Found", "Arquivo de atualizacao nao encontrado no servidor: " + url},
      {"HTTP/1.1 404 Sumiu", "Arquivo de atualizacao nao encontrado no servidor: " + url},
      {"HTTP/1.1 403 Forbidden", "Falha HTTP ao baixar base-client em " + url +
                                     ": HTTP status client error (403 Forbidden) for url (" + url +
                                     ")"},
      {"HTTP/1.1 413 ", "Falha HTTP ao baixar base-client em " + url +
                            ": HTTP status client error (413 Payload Too Large) for url (" + url +
                            ")"},
      {"HTTP/1.1 499 Custom \"quoted\" \\ \x01\xC3\xA9",
       "Falha HTTP ao baixar base-client em " + url +
           ": HTTP status client error (499 Custom \\\"quoted\\\" \\\\ \\x01\\xc3\\xa9) for url (" +
           url + ")"},
      {"HTTP/1.1 499 ", "Falha HTTP ao baixar base-client em " + url +
                            ": HTTP status client error (499 <unknown status code>) for url (" +
                            url + ")"},
      {"HTTP/1.1 520", "Falha HTTP ao baixar base-client em " + url +
                           ": HTTP status server error (520 <unknown status code>) for url (" +
                           url + ")"},
      {"HTTP/1.1 503 Service Unavailable",
       "Falha HTTP ao baixar base-client em " + url +
           ": HTTP status server error (503 Service Unavailable) for url (" + url + ")"},
      {"HTTP/1.1 599 Whatever", "Falha HTTP ao baixar base-client em " + url +
                                    ": HTTP status server error (599 Whatever) for url (" + url +
                                    ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_line);
    // The answer is sent as raw text so that the odd status lines reach the client byte for byte,
    // including the one without a blank after its code.
    server.route(
        "/p.zip",
        Script().send(c.status_line + "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nerror"));
    // The hint of 10 differs from the 5-byte error body on purpose: the status must decide the
    // failure before any size is compared.
    EXPECT_EQ(failure_text("/p.zip", 10), c.expected);
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_TRUE(app.events().empty());
  }
}

TEST_F(DownloadFile, TruncatesAnExistingLongerFile) {
  // Without truncation the file would keep its 5000 bytes, with "short" followed by 4995 times
  // "z".
  test::write_file(destination, std::string(5000, 'z'));
  server.route("/p.zip", HttpResponse::text(200, "short"));
  ASSERT_TRUE(download("/p.zip").has_value());
  EXPECT_EQ(test::read_file(destination), "short");
}

TEST_F(DownloadFile, TimeoutBoundsEachWaitNotTheWholeTransfer) {
  config.requestTimeoutMs = 300;
  const std::string body = pattern_bytes(4000);
  const std::string url = server.url("/p.zip");

  // Twenty pieces 100 ms apart: two seconds in all, never 300 ms without data.
  server.route("/steady.zip",
               Script().send_head(head_announcing(body.size())).trickle(body, 200, 100ms));
  auto steady = download("/steady.zip");
  ASSERT_TRUE(steady.has_value()) << steady.error().text();
  EXPECT_EQ(test::read_file(destination), body);
  // Checked before the next transfer starts, while the app holds the events of the steady one
  // only.
  for (std::size_t i = 0; i < app.progress().size(); ++i) {
    EXPECT_EQ(app.progress()[i].current, app.sizes_on_disk()[i]);
  }

  // The pause is five times the 300 ms limit, so the last 3000 bytes come too late. The 1000 bytes
  // before it must stay on disk and in the count.
  server.route("/p.zip", Script()
                             .send_head(head_announcing(body.size()))
                             .send(body.substr(0, 1000))
                             .pause(1500ms)
                             .send(body.substr(1000)));
  EXPECT_EQ(failure_text("/p.zip"),
            "Falha durante o download de base-client. Recebido 1000 de 4000 bytes. Erro: request "
            "or response body error for url (" +
                url + ")");
  EXPECT_EQ(test::read_file(destination), body.substr(0, 1000));
  // The second transfer counts from its own start: the last event says 1000, although the steady
  // one before it reached 4000 in the same app.
  EXPECT_EQ(app.progress().back().current, 1000u);
}

TEST_F(DownloadFile, FailuresBeforeTheHeadCreateNoFile) {
  // Only the slow head needs the short wait; the other failures must not turn
  // into timeouts on a loaded machine.
  LauncherConfig quick = config;
  quick.requestTimeoutMs = 300;
  // Behind a certificate no system trusts, a real package.
  server.route("/secure.zip", HttpResponse::text(200, "package"));
  // If the certificate were accepted, this case would receive a package and succeed, so the error
  // shows that the connection itself was refused.
  test::TlsTestServer tls(test::TestCertificate::SelfSigned, server);
  server.route("/slow.zip", Script().pause(1500ms).send(HttpResponse::text(200, "x").serialize()));
  // The route redirects to itself and never gives a final answer, so the request can end only when
  // the client gives up following.
  server.route("/loop.zip", HttpResponse::redirect(302, "/loop.zip"));
  const std::string slow = server.url("/slow.zip");
  const std::string loop = server.url("/loop.zip");
  const std::string untrusted = tls.url("/secure.zip");
  const struct {
    std::string url;
    std::string expected;
    bool short_wait = false;
  } cases[] = {
      {slow,
       "Falha ao baixar base-client em " + slow + ": error sending request for url (" + slow + ")",
       true},
      {loop, "Falha ao baixar base-client em " + loop + ": error following redirect for url (" +
                 loop + ")"},
      {untrusted, "Falha ao baixar base-client em " + untrusted +
                      ": error sending request for url (" + untrusted + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto result = download_file(app, c.short_wait ? quick : config, c.url, destination,
                                "base-client", std::nullopt);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().text(), c.expected);
    EXPECT_FALSE(std::filesystem::exists(destination));
  }
  EXPECT_TRUE(app.events().empty());
}

TEST_F(DownloadFile, ABrokenBodyFailsWithTheCountsReached) {
  // What arrived before the break is on disk and counted; a body without
  // announced length that breaks off is no complete file either.
  server.route(
      "/reset.zip",
      Script().send_head(head_announcing(4000)).send(std::string(1000, 'a')).pause(50ms).reset());
  // The chunk size 3e8 is hexadecimal for 1000. The connection ends without the zero-sized chunk
  // that closes a chunked body, which is how the client can tell the body was cut.
  server.route(
      "/chunked.zip",
      Script()
          .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                "3e8\r\n" +
                std::string(1000, 'b') + "\r\n")
          .pause(50ms));
  // With neither an announced length nor a hint the total is 0, so the second text reads "1000 de
  // 0 bytes".
  const struct {
    const char* path;
    std::uint64_t total;
  } cases[] = {{"/reset.zip", 4000}, {"/chunked.zip", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(failure_text(c.path), "Falha durante o download de base-client. Recebido 1000 de " +
                                        std::to_string(c.total) +
                                        " bytes. Erro: request or response body error for url (" +
                                        server.url(c.path) + ")");
    EXPECT_EQ(test::read_file(destination).size(), 1000u);
  }
}

TEST_F(DownloadFile, UnwritableDestinationIsAFileError) {
  server.route("/p.zip", HttpResponse::text(200, "data"));
  // The folder "missing" does not exist and the download must not create it. The server answers
  // with a good body, so the failure can only come from opening the file.
  auto result = download_file(app, config, server.url("/p.zip"), temp / "missing" / "p.zip",
                              "base-client", std::nullopt);
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(result.error().kind(), LauncherError::Kind::Io);
  EXPECT_EQ(result.error().text(), test::file_error_text(test::FileFault::MissingOnTheWay));
}

#ifndef _WIN32
// The system's refusal is what the player reads, not the error of a retry that
// could never have helped (there is no file whose permissions a retry could
// change). Root may write anywhere, so this runs as an ordinary user.
TEST_F(DownloadFile, AFolderWithoutWritePermissionIsRefusedAsSuch) {
  if (::geteuid() == 0) {
    // As root the permission check would not bite, so the test runs itself again as an ordinary
    // user and takes over that run's verdict and output.
    const test::OrdinaryUserRun as_player = test::rerun_current_test_as_ordinary_user();
    EXPECT_TRUE(as_player.passed) << as_player.output;
    return;
  }
  server.route("/p.zip", HttpResponse::text(200, "data"));
  const std::filesystem::path folder = temp / "locked";
  std::filesystem::create_directories(folder);
  // Read and execute let the owner list and enter the folder, but creating a file in it needs the
  // write bit.
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto result = download_file(app, config, server.url("/p.zip"), folder / "p.zip", "base-client",
                              std::nullopt);
  // Restored before the first ASSERT, which would leave the test at once and skip it.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(result.error().text(), test::file_error_text(test::FileFault::ReadOnlyWritten));
  EXPECT_FALSE(std::filesystem::exists(folder / "p.zip"));
}
#endif

TEST_F(DownloadFile, ALinkAtTheDestinationIsRefusedAndItsTargetKept) {
  // A link left in the game folder must not carry the server's bytes to
  // wherever it points.
  server.route("/p.zip", HttpResponse::text(200, "data"));
  const std::filesystem::path elsewhere = temp / "elsewhere.txt";
  test::write_file(elsewhere, "mine");
  const std::filesystem::path link = temp / "p.zip";
  std::filesystem::create_symlink(elsewhere, link);
  auto result = download_file(app, config, server.url("/p.zip"), link, "base-client", std::nullopt);
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(result.error().kind(), LauncherError::Kind::Io);
  // "mine" and "data" are both four bytes long, so the contents are compared: a size alone would
  // not reveal an overwrite through the link.
  EXPECT_EQ(test::read_file(elsewhere), "mine");
}

}  // namespace
}  // namespace launcher
