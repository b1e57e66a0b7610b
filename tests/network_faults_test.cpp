// Broken networks against the three commands that talk to the content server:
// each fault gives its exact message, the busy flag is clear afterwards, and
// nothing on disk changes beyond what the failing download itself wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "base/json/writer.hpp"
#include "commands/dispatch.hpp"
#include "core/paths.hpp"
#include "core/records/launcher_config.hpp"
#include "core/records/local_version.hpp"
#include "net/http_fetch.hpp"
#include "support/call_answers.hpp"
#include "support/content_server.hpp"
#include "support/fake_process_control.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_test_server.hpp"

namespace launcher::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kTimeoutMs = 700;

std::string noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(random() & 0xff);
  return bytes;
}

// Every path under root with its content ("<dir>" for a folder).
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    entries[relative] = entry.is_directory() ? "<dir>" : read_file(entry.path());
  }
  return entries;
}

std::string fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    const std::string mark = "{" + key + "}";
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  }
  return text;
}

// A JSON document on one line whose last member is a long text, so that any
// cut after its first few hundred bytes lands inside that text.
std::string padded_document(std::string members) {
  return "{" + members + ",\"padding\":\"" + std::string(4000, 'p') + "\"}";
}

HttpResponse head_announcing(const std::string& body, std::size_t announced) {
  HttpResponse head = HttpResponse::json(body);
  head.headers.emplace_back("Content-Length", std::to_string(announced));
  return head;
}

struct Servers {
  HttpTestServer& http;
  // A TLS server with that certificate in front of http.
  std::function<TlsTestServer&(TestCertificate)> tls;
};

// Makes the address answer with the fault; gives the address to use.
using Serve =
    std::function<std::string(Servers servers, const std::string& path, const std::string& body)>;

Serve scripted(std::function<Script(const std::string& body)> script) {
  return [script](Servers servers, const std::string& path, const std::string& body) {
    servers.http.route(path, script(body));
    return servers.http.url(path);
  };
}

Serve reset_at(std::size_t offset) {
  return scripted([offset](const std::string& body) {
    return Script()
        .send_head(head_announcing(body, body.size()))
        .send(body.substr(0, offset))
        .pause(50ms)
        .reset();
  });
}

const std::string kNotGzip = "definitely not gzip";

// body followed by blanks up to one byte past the bound on documents, gzipped:
// a few kilobytes on the wire.
std::string inflating_past_the_bound(const std::string& body) {
  static std::map<std::string, std::string> made;
  auto [at, fresh] = made.try_emplace(body);
  if (fresh) {
    std::string whole = body;
    whole.resize(kMaxDocumentBytes + 1, ' ');
    at->second = gzip_bytes(whole);
  }
  return at->second;
}

// Answers with bytes made from the body, labelled as gzip whatever they are.
Serve labelled_gzip(std::string (*bytes)(const std::string& body)) {
  return [bytes](Servers servers, const std::string& path, const std::string& body) {
    HttpResponse response = HttpResponse::json(bytes(body));
    response.headers.emplace_back("Content-Encoding", "gzip");
    servers.http.route(path, response);
    return servers.http.url(path);
  };
}

// The whole answer, served over TLS with the certificate: a client that
// takes the certificate gets it and goes on.
Serve behind_tls(TestCertificate certificate) {
  return [certificate](Servers servers, const std::string& path, const std::string& body) {
    servers.http.route(path, HttpResponse::json(body));
    return servers.tls(certificate).url(path);
  };
}

// The address with a user name and password, which no message or log line
// may show.
std::string with_credentials(const std::string& url) {
  return "http://user:s3cret@" + url.substr(std::string_view("http://").size());
}

// No answer taken: the connection, the certificate or the head refused.
const std::string kRefusedHead = "Falha ao acessar {url}: error sending request for url ({url})";
const std::string kRefusedHeadDownload =
    "Falha ao baixar {label} em {url}: error sending request for url ({url})";

struct FaultRow {
  const char* label;
  Serve serve;
  // The texts, with {url} (as shown: without a user name or password),
  // {server} (the plain server's address), {label}, {size} (the whole
  // body's), {sha} (the published digest), {got} (the digest of what
  // arrived), {cut} and {snippet}.
  std::string fetch;    // a document fetch: a feed, the manifest
  std::string package;  // update_game: the patch package's installation
  std::string repair;   // repair_game: the damaged file's download
  // What the downloaded file holds afterwards; nullopt when it is not touched.
  std::function<std::optional<std::string>(const std::string& body)> arrived;
};

const std::string kBodyError =
    "Falha ao ler resposta de {url}: request or response body error for url ({url})";
const std::string kBrokenDownload =
    "Falha durante o download de {label}. Recebido {n} de {size} bytes. Erro: request or "
    "response body error for url ({url})";

std::function<std::optional<std::string>(const std::string&)> first_bytes(std::size_t n) {
  return [n](const std::string& body) { return std::optional(body.substr(0, n)); };
}
std::optional<std::string> untouched(const std::string&) {
  return std::nullopt;
}

std::vector<FaultRow> fault_rows() {
  const auto broken_at = [](std::size_t n) {
    return fill(kBrokenDownload, {{"n", std::to_string(n)}});
  };
  return {
      {"connection refused",
       [](Servers, const std::string& path, const std::string&) {
         return loopback::refused_url(path);
       },
       "Falha ao acessar {url}: error sending request for url ({url})",
       "Falha ao baixar {label} em {url}: error sending request for url ({url})",
       "Falha ao baixar {label} em {url}: error sending request for url ({url})", untouched},
      {"reset after the head", reset_at(0), kBodyError, broken_at(0), broken_at(0), first_bytes(0)},
      {"reset after one byte of the body", reset_at(1), kBodyError, broken_at(1), broken_at(1),
       first_bytes(1)},
      {"reset after 1000 bytes", reset_at(1000), kBodyError, broken_at(1000), broken_at(1000),
       first_bytes(1000)},
      {"reset one byte before the end", reset_at(3999), kBodyError, broken_at(3999),
       broken_at(3999), first_bytes(3999)},
      {"stall past the timeout", scripted([](const std::string& body) {
         return Script()
             .send_head(head_announcing(body, body.size()))
             .send(body.substr(0, 1000))
             .pause(std::chrono::milliseconds(kTimeoutMs * 4))
             .send(body.substr(1000));
       }),
       kBodyError, broken_at(1000), broken_at(1000), first_bytes(1000)},
      {"body shorter than Content-Length", scripted([](const std::string& body) {
         return Script().send_head(head_announcing(body, body.size())).send(body.substr(0, 1000));
       }),
       kBodyError, "Download incompleto de {label}. Recebido 1000 de {size} bytes.",
       "Download incompleto de {label}. Recebido 1000 de {size} bytes.", first_bytes(1000)},
      // The answer ends where its Content-Length says; what follows is never
      // read, so a cut document or file is all there is.
      {"body longer than Content-Length", scripted([](const std::string& body) {
         return Script().send_head(head_announcing(body, body.size() - 10)).send(body);
       }),
       "JSON invalido em {url}: EOF while parsing a string at line 1 column {cut}. Content-Type: "
       "application/json. Inicio da resposta: {snippet}",
       "Hash invalido para {label}. Esperado {sha}, recebido {got}.",
       "Hash invalido ao reparar {label}.",
       [](const std::string& body) { return std::optional(body.substr(0, body.size() - 10)); }},
      {"credentials in the address and in a redirect to a refusal",
       [](Servers servers, const std::string& path, const std::string&) {
         servers.http.route("/forbidden", HttpResponse::text(403, "Forbidden page"));
         servers.http.route(
             path, HttpResponse::redirect(302, with_credentials(servers.http.url("/forbidden"))));
         return with_credentials(servers.http.url(path));
       },
       "Falha HTTP 403 em {url}. Resposta: Forbidden page",
       "Falha HTTP ao baixar {label} em {url}: HTTP status client error (403 Forbidden) for url "
       "({server}/forbidden)",
       "Falha HTTP ao baixar {label} em {url}: HTTP status client error (403 Forbidden) for url "
       "({server}/forbidden)",
       untouched},
      // An answer that carries no body announces no length: the size the
      // manifest or the index gives is the total it falls short of.
      {"204 without a body", scripted([](const std::string&) {
         return Script().send("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
       }),
       "JSON invalido em {url}: EOF while parsing a value at line 1 column 0. Content-Type: sem "
       "content-type. Inicio da resposta: ",
       "Download incompleto de {label}. Recebido 0 de {size} bytes.",
       "Download incompleto de {label}. Recebido 0 de {size} bytes.", first_bytes(0)},
      {"redirect loop",
       [](Servers servers, const std::string& path, const std::string&) {
         servers.http.route(path, HttpResponse::redirect(302, path));
         return servers.http.url(path);
       },
       "Falha ao acessar {url}: error following redirect for url ({url})",
       "Falha ao baixar {label} em {url}: error following redirect for url ({url})",
       "Falha ao baixar {label} em {url}: error following redirect for url ({url})", untouched},
      // Read by one length and judged by the other, the body would be cut or
      // counted wrong; the answer is refused before anything is written.
      {"lengths that disagree", scripted([](const std::string& body) {
         HttpResponse head = head_announcing(body, 5);
         head.headers.emplace_back("Content-Length", std::to_string(body.size()));
         return Script().send_head(head).send(body);
       }),
       kRefusedHead, kRefusedHeadDownload, kRefusedHeadDownload, untouched},
      {"length past 2^64", scripted([](const std::string& body) {
         HttpResponse head = HttpResponse::json(body);
         head.headers.emplace_back("Content-Length", "18446744073709551621");
         return Script().send_head(head).send(body);
       }),
       kRefusedHead, kRefusedHeadDownload, kRefusedHeadDownload, untouched},
      {"self-signed certificate", behind_tls(TestCertificate::SelfSigned), kRefusedHead,
       kRefusedHeadDownload, kRefusedHeadDownload, untouched},
      {"certificate for another host", behind_tls(TestCertificate::OtherHost), kRefusedHead,
       kRefusedHeadDownload, kRefusedHeadDownload, untouched},
      {"expired certificate", behind_tls(TestCertificate::Expired), kRefusedHead,
       kRefusedHeadDownload, kRefusedHeadDownload, untouched},
      // Downloads ask for the file unencoded and store the bytes as they come:
      // the digest check is what refuses them.
      {"gzip that does not decode", labelled_gzip([](const std::string&) { return kNotGzip; }),
       "Falha ao ler resposta de {url}: error decoding response body for url ({url})",
       "Hash invalido para {label}. Esperado {sha}, recebido {got}.",
       "Hash invalido ao reparar {label}.",
       [](const std::string&) { return std::optional(kNotGzip); }},
      // A document is refused once it grows past the bound, whatever it
      // holds; a download, stored as it comes, ends at the size the manifest
      // or the index gives, which these bytes pass.
      {"compressed document that inflates past the bound", labelled_gzip(&inflating_past_the_bound),
       "Falha ao ler resposta de {url}: resposta maior que o limite de {bound}",
       "Falha durante o download de {label}. Recebido {size} de {size} bytes. Erro: resposta "
       "maior que o tamanho esperado de {size} bytes",
       "Falha durante o download de {label}. Recebido {size} de {size} bytes. Erro: resposta "
       "maior que o tamanho esperado de {size} bytes",
       [](const std::string& body) {
         return std::optional(inflating_past_the_bound(body).substr(0, body.size()));
       }},
  };
}

// Where the fault sits.
enum class Stage { NewsFeed, UpdateManifest, UpdatePackage, RepairManifest, RepairFile };

const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::NewsFeed:
      return "get_content, news feed";
    case Stage::UpdateManifest:
      return "update_game, manifest";
    case Stage::UpdatePackage:
      return "update_game, patch package";
    case Stage::RepairManifest:
      return "repair_game, manifest";
    case Stage::RepairFile:
      return "repair_game, damaged file";
  }
  return "";
}

// A launcher folder with client 1.0.0 installed and recorded, a server that
// publishes patch 1.0.1 and a repair index in which "data/common.pak" differs
// from the file on disk, and a cached news feed.
class Scene {
 public:
  explicit Scene(Stage stage) : stage_(stage) {
    write_file(base_ / "Game/vorn.exe", "client 1.0.0");
    write_file(base_ / "Game/data/common.pak", "common 1.0.0");
    write_file(base_ / "Game/version.json",
               local_version_file_text({"1.0.0", "1.0.0", "1700000000", true}));
    write_file(launcher_dir(base_.path()) / "news.cache.json", "{\"items\":[\"cached\"]}");
  }

  // Publishes everything, the stage's address answering with the fault.
  void publish(const FaultRow& row) {
    const Servers servers{server_.http(), [this](TestCertificate certificate) -> TlsTestServer& {
                            auto& tls = tls_[certificate];
                            if (!tls)
                              tls = std::make_unique<TlsTestServer>(certificate, server_.http());
                            return *tls;
                          }};
    const auto faulty = [&](const std::string& path, const std::string& body) {
      served_body_ = body;
      url_ = row.serve(servers, path, body);
      return url_;
    };

    const PackageRef base_client =
        server_.publish_package("base", "1.0.0", {{"vorn.exe", "client 1.0.0"}});
    patch_ = server_.publish_package("p1", "1.0.1", {{"data/common.pak", new_common_}});
    if (stage_ == Stage::UpdatePackage)
      patch_.url = faulty("/faulty/p1.zip", read_file(server_.published("p1.zip")));

    std::string common_url = server_.publish_file("data/common.pak", new_common_);
    if (stage_ == Stage::RepairFile)
      common_url = faulty("/faulty/common.pak", new_common_);
    const std::string index =
        "{\"schemaVersion\":1,\"gameVersion\":\"1.0.1\",\"files\":["
        "{\"path\":\"vorn.exe\",\"url\":" +
        json::quote(server_.url("/files/vorn.exe")) + ",\"sha256\":\"" +
        sha256_hex("client 1.0.0") +
        "\"},"
        "{\"path\":\"data/common.pak\",\"url\":" +
        json::quote(common_url) + ",\"sha256\":\"" + sha256_hex(new_common_) +
        "\",\"size\":" + std::to_string(new_common_.size()) + "}]}";
    const std::string index_url = server_.publish_file("repair-index.json", index);

    const std::string manifest =
        padded_document("\"schemaVersion\":1,\"gameVersion\":\"1.0.1\",\"baseClient\":" +
                        ContentServer::package_json(base_client) + ",\"patches\":[" +
                        ContentServer::package_json(patch_) +
                        "],\"repairIndex\":{\"url\":" + json::quote(index_url) + "}");
    LauncherConfig config = default_launcher_config();
    config.requestTimeoutMs = kTimeoutMs;
    config.manifestUrl = server_.url("/game/manifest.json");
    if (stage_ == Stage::UpdateManifest || stage_ == Stage::RepairManifest)
      config.manifestUrl = faulty("/game/manifest.json", manifest);
    else
      server_.http().route("/game/manifest.json", HttpResponse::json(manifest));

    const std::string news = padded_document("\"items\":[\"fresh\"]");
    config.contentUrls = {server_.url("/game/content/news.json"),
                          server_.url("/game/content/events.json"),
                          server_.url("/game/content/bosses.json")};
    if (stage_ == Stage::NewsFeed)
      config.contentUrls.news = faulty("/game/content/news.json", news);
    else
      server_.http().route("/game/content/news.json", HttpResponse::json(news));
    write_file(config_file(base_.path()), launcher_config_file_text(config));
    server_.http().route("/game/content/events.json", HttpResponse::json("{\"items\":[\"e\"]}"));
    server_.http().route("/game/content/bosses.json", HttpResponse::json("[\"b\"]"));
  }

  std::map<std::string, std::string> values(const FaultRow& row) const {
    const std::optional<std::string> arrived = row.arrived(served_body_);
    const std::size_t size = served_body_.size();
    std::string shown_url = url_;
    if (const std::size_t at = shown_url.find("user:s3cret@"); at != std::string::npos)
      shown_url.erase(at, std::string_view("user:s3cret@").size());
    return {
        {"url", shown_url},
        {"server", server_.url("")},
        {"label", stage_ == Stage::UpdatePackage ? "patch-1.0.1" : "data/common.pak"},
        {"size", std::to_string(size)},
        {"sha", sha256_hex(served_body_)},
        {"got", sha256_hex(arrived.value_or(""))},
        {"cut", std::to_string(size - 10)},
        {"snippet", served_body_.substr(0, 180)},
        // The feeds are bounded tighter than the manifest and the index.
        {"bound", stage_ == Stage::NewsFeed ? "1 MiB" : "32 MiB"},
    };
  }

  const fs::path& base() const { return base_.path(); }
  const std::string& served_body() const { return served_body_; }

 private:
  Stage stage_;
  ContentServer server_;
  // Where the system lets a test trust the test root, a certificate for
  // another host or out of date is refused for that alone.
  TestRootTrust trust_;
  std::map<TestCertificate, std::unique_ptr<TlsTestServer>> tls_;
  TempDir base_;
  PackageRef patch_;
  std::string new_common_ = noise(4000, 7);
  std::string served_body_;
  std::string url_;
};

struct Outcome {
  CallAnswer answer;
  CallAnswer state_after;
};

// The command, then get_state once it has answered, in one launcher.
Outcome run_command(const fs::path& base, const std::string& command) {
  LauncherState state(base);
  RecordingApp app;
  FakeProcessControl processes;
  CallAnswers answers;
  platform::TaskRuntime runtime;
  const InvokeContext context{state, app, processes, runtime};
  EXPECT_TRUE(handle_invoke(context, {command, JsonValue::Object{}, answers.resolver(0)}));
  Outcome outcome;
  outcome.answer = answers.wait(0);
  EXPECT_TRUE(handle_invoke(context, {"get_state", JsonValue::Object{}, answers.resolver(1)}));
  outcome.state_after = answers.wait(1);
  runtime.wait_idle();
  return outcome;
}

std::string last_log_line(const fs::path& base) {
  std::string log = read_file(logs_dir(base) / "launcher.log");
  if (!log.empty() && log.back() == '\n')
    log.pop_back();
  return log.substr(log.rfind('\n') + 1);
}

// One test per fault, named after its row, so a platform can leave one out.
class NetworkFaults : public ::testing::TestWithParam<std::size_t> {};

std::string row_test_name(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name;
  bool word_start = true;
  for (const char c : std::string(fault_rows()[info.param].label)) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      word_start = true;
      continue;
    }
    name += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return name;
}

TEST_P(NetworkFaults, EachFaultGivesItsMessageClearsTheFlagAndKeepsTheGameFolder) {
  const FaultRow row = fault_rows()[GetParam()];
  for (Stage stage : {Stage::NewsFeed, Stage::UpdateManifest, Stage::UpdatePackage,
                      Stage::RepairManifest, Stage::RepairFile}) {
    SCOPED_TRACE(std::string(row.label) + " / " + stage_name(stage));
    Scene scene(stage);
    scene.publish(row);
    std::map<std::string, std::string> game_expected = tree(scene.base() / "Game");

    const char* command = stage == Stage::NewsFeed         ? "get_content"
                          : stage == Stage::UpdateManifest ? "update_game"
                          : stage == Stage::UpdatePackage  ? "update_game"
                                                           : "repair_game";
    const Outcome outcome = run_command(scene.base(), command);
    const auto values = scene.values(row);

    switch (stage) {
      case Stage::NewsFeed:
        // The feed falls back to its cache; the fault is in the log.
        EXPECT_EQ(outcome.answer,
                  (CallAnswer{true,
                              "{\"news\":{\"items\":[\"cached\"]},\"events\":{\"items\":"
                              "[\"e\"]},\"bosses\":[\"b\"]}"}));
        EXPECT_TRUE(last_log_line(scene.base())
                        .ends_with("] Conteudo news indisponivel: " + fill(row.fetch, values)))
            << last_log_line(scene.base());
        break;
      case Stage::UpdateManifest:
      case Stage::RepairManifest:
        EXPECT_EQ(outcome.answer, (CallAnswer{false, json::quote(fill(row.fetch, values))}));
        break;
      case Stage::UpdatePackage:
        EXPECT_EQ(outcome.answer, (CallAnswer{false, json::quote(fill(row.package, values))}));
        break;
      case Stage::RepairFile:
        EXPECT_EQ(outcome.answer, (CallAnswer{false, json::quote(fill(row.repair, values))}));
        // The download writes straight to the damaged file's place.
        if (const auto arrived = row.arrived(scene.served_body()))
          game_expected["data/common.pak"] = *arrived;
        break;
    }
    // A password the addresses carry reaches neither the player nor the log.
    EXPECT_EQ(outcome.answer.json.find("s3cret"), std::string::npos);
    const fs::path log = logs_dir(scene.base()) / "launcher.log";
    EXPECT_EQ((fs::exists(log) ? read_file(log) : "").find("s3cret"), std::string::npos);
    EXPECT_TRUE(outcome.state_after.ok);
    EXPECT_NE(outcome.state_after.json.find("\"busy\":false"), std::string::npos)
        << outcome.state_after.json;
    EXPECT_EQ(tree(scene.base() / "Game"), game_expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, NetworkFaults,
                         ::testing::Range<std::size_t>(0, fault_rows().size()), row_test_name);

}  // namespace
}  // namespace launcher::test
