/*
 * Drives the self-updater through check, download and install against a local content server, with
 * a temporary file standing as the launcher to replace. A test publishes a description, a package
 * and a signature, runs the steps in that order on one updater, then looks at the launcher's
 * folder. The refusal tests alter one thing in an otherwise valid release and expect a particular
 * message and an unchanged folder. The last test uses a stub updater to check that closing the
 * task runtime waits for a running install.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/launcher_replacement.hpp"
#include "self_update/minisign.hpp"
#include "self_update/self_updater.hpp"
#include "support/http_test_server.hpp"
#include "support/minisign_keys.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_test_server.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::HttpResponse;
using test::Script;

// This build's entry in the description, and an entry of another platform.
const std::string kPlatform(platform::update_platform_name());
// Differs from this build's own name whichever platform it is built for. It reads kPlatform, so it
// has to stay below it.
const std::string kOtherPlatform = kPlatform == "linux-x86_64" ? "windows-x86_64" : "linux-x86_64";

// Repeatable content whose 256-byte blocks differ, so a lost or repeated chunk changes the result.
// i * 31 alone repeats every 256 bytes; i / 251 shifts it: byte 0 is 0, while byte 256 is (7936 +
// 1) & 0xFF = 1.
std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  return bytes;
}

// Keeps the order of the download's events and the sum of its chunks. How many chunks arrive
// depends on how the network splits the body, so tests compare the folded list and the byte total
// instead.
class RecordingObserver : public DownloadObserver {
 public:
  void started(std::optional<std::uint64_t> length) override {
    // An absent length is recorded as "null", which keeps it apart from an announced length of 0.
    events.push_back("Started " + (length ? std::to_string(*length) : std::string("null")));
  }
  void progress(std::uint64_t chunk) override {
    received += chunk;
    // Adds an entry just when the previous event was something else, so three chunks in a row
    // leave one "Progress", and a chunk after "Finished" would show up as a new one.
    if (events.empty() || events.back() != "Progress")
      events.push_back("Progress");
  }
  void finished() override { events.push_back("Finished"); }

  std::vector<std::string> events;  // runs of "Progress" folded into one
  std::uint64_t received = 0;
};

// A launcher folder holding the "running" launcher, a content server and the
// team's key; each test publishes what it needs.
class SelfUpdate : public ::testing::Test {
 protected:
  // Runs after the members below are built, so the paths and contents are ready. The package file
  // lies outside the launcher's folder, which therefore starts with the launcher as its single
  // entry.
  void SetUp() override {
    fs::create_directories(folder);
    test::write_file(executable, old_launcher);
    fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    test::write_file(package_file, new_launcher);
  }

  std::unique_ptr<SelfUpdater> updater(const std::string& endpoint) {
    SelfUpdateSettings settings;
    // One endpoint, the team's public key and running version 0.1.5 are the baseline the tests
    // publish against. Setting the executable points the replacement at the temporary file rather
    // than at the test program.
    settings.endpoints = {endpoint};
    settings.pubkey = team.public_key_setting();
    settings.windows_install_mode = "passive";
    settings.current_version = "0.1.5";
    settings.executable = executable;
    return make_self_updater(std::move(settings));
  }
  std::unique_ptr<SelfUpdater> updater() { return updater(server.url("/launcher/latest.json")); }

  // The description of version with this platform's entry (or entry_json verbatim).
  void publish_description(const std::string& version, const std::string& entry_json) {
    // The entry is spliced in unquoted and unchecked, so it must be a JSON value itself; "{}"
    // gives an entry without url or signature.
    server.route("/launcher/latest.json",
                 HttpResponse::json(R"({"version":")" + version +
                                    R"(","notes":"Notas","pub_date":"2026-01-20T12:00:00Z",)"
                                    R"("platforms":{")" +
                                    kPlatform + R"(":)" + entry_json + "}}"));
  }
  void publish(const std::string& version, const std::string& served_package,
               const std::string& signature_base64) {
    // The served bytes and the signature are independent arguments, so a test can make them
    // disagree. The package path keeps its name whatever version is announced, which lets staged()
    // and the request counts rely on it.
    publish_description(version, R"({"url":")" + server.url("/launcher/skarnhold-0.2.0") +
                                     R"(","signature":")" + signature_base64 + R"("})");
    HttpResponse package;
    package.body = served_package;
    server.route("/launcher/skarnhold-0.2.0", package);
  }

  // The package's signature as the release makes it: the version in the
  // trusted comment.
  std::string signed_for(const std::string& version, bool legacy = false) {
    // Signs what package_file holds at the time of the call. A test that serves other bytes must
    // write them there first, or the signature will not match.
    return test::base64(team.sign(package_file, legacy, "version:" + version));
  }

  // Where the package waits between download and install.
  fs::path staged() const {
    // Computed from the launcher's path and the package's address, the same two values the updater
    // works with, so tests can find the file and tamper with it.
    return platform::staging_path(executable, server.url("/launcher/skarnhold-0.2.0"));
  }

  // Only the launcher itself is in its folder: no package left behind.
  void expect_launcher_untouched() {
    // Checks content and folder together: an intact launcher next to a forgotten package still
    // fails.
    EXPECT_EQ(test::read_file(executable), old_launcher);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"skarnhold"});
  }

  // Declaration order matters: the key pair and the paths are built from temp, and executable from
  // folder. Destruction runs in reverse, so the directory outlives them.
  test::TempDir temp;
  test::HttpTestServer server;
  test::MinisignKeyPair team{temp.path(), "team"};
  fs::path folder = temp / "launcher";
  fs::path executable = folder / "skarnhold";
  fs::path package_file = temp / "skarnhold-0.2.0";
  std::string old_launcher = "#!/bin/sh\necho old\n";
  // 307217 bytes, deliberately no round multiple of 1024, so the last piece of a copy by blocks is
  // a partial one.
  std::string new_launcher = pattern_bytes(300 * 1024 + 17);
};

TEST_F(SelfUpdate, FindsNothingWhenThePublishedVersionIsNotNewer) {
  // Covers the running version itself, two older ones, a pre-release, which ranks below its
  // release, and build metadata, which does not count in the order.
  for (const char* version : {"0.1.5", "0.1.4", "0.0.99", "0.1.5-rc.1", "0.1.5+build.2"}) {
    // Not newer: the platform entries are not even looked at.
    publish_description(version, "{}");
    auto found = updater()->check();
    // Nothing newer is a success holding an empty optional; an error is kept for a check that
    // could not be completed.
    ASSERT_TRUE(found) << version << ": " << found.error().text();
    EXPECT_FALSE(found.value()) << version;
  }
}

TEST_F(SelfUpdate, InstallsANewerLauncherWithAPrehashedOrALegacySignature) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    // The first pass installs the new launcher, so the old one is put back for the second.
    test::write_file(executable, old_launcher);
    publish("0.2.0", new_launcher, signed_for("0.2.0", legacy));
    auto self = updater();

    auto found = self->check();
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_TRUE(found.value());
    const AvailableUpdate& update = *found.value();
    EXPECT_EQ(update.version, "0.2.0");
    EXPECT_EQ(update.current_version, "0.1.5");
    EXPECT_EQ(update.date, "2026-01-20T12:00:00Z");
    EXPECT_EQ(update.body, "Notas");

    RecordingObserver observer;
    auto downloaded = self->download(update, observer);
    ASSERT_TRUE(downloaded) << downloaded.error().text();
    // The announced size comes first, then at least one chunk, then the end; an observer may rely
    // on this order.
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"Started " + std::to_string(new_launcher.size()),
                                        "Progress", "Finished"}));
    EXPECT_EQ(observer.received, new_launcher.size());
    // Downloaded and verified, but nothing replaced before install.
    EXPECT_EQ(test::read_file(executable), old_launcher);

    auto installed = self->install(update);
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(test::read_file(executable), new_launcher);
    // The replacement file is a new one made from downloaded bytes, so its permission to run has
    // to be set or carried over by the install.
    EXPECT_NE(fs::status(executable).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

// Flips the lowest bit of the middle byte and keeps the size, so a length check cannot notice it.
// For the 307217-byte package that is byte 153608. The input must not be empty.
std::string flip_byte(std::string bytes) {
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
  return bytes;
}

TEST_F(SelfUpdate, RefusesEveryPackageWhoseSignatureDoesNotHoldAndLeavesNothingBehind) {
  test::MinisignKeyPair other(temp.path(), "other");
  const std::string good = team.sign(package_file, false, "version:0.2.0");
  const std::string legacy = team.sign(package_file, true, "version:0.2.0");
  const std::string by_other = other.sign(package_file, false, "version:0.2.0");
  // The other key's signature presented under the team's key id.
  std::string forged_line = test::unbase64(test::signature_line(by_other, 1));
  // In the decoded line the key id takes 8 bytes after the 2 bytes of the algorithm. Overwriting
  // it gets past the key id comparison, while the signature still comes from the other key.
  forged_line.replace(2, 8, team.key_id());
  const std::string forged_id = test::with_signature_line(by_other, 1, test::base64(forged_line));
  const std::string good_base64 = test::base64(good);

  // The error is a fragment that tells which check refused the package. For the forged key id it
  // names the trusted comment and not the package, so the comment's signature is checked ahead of
  // the package's bytes.
  const struct {
    const char* name;
    std::string package;
    std::string signature_base64;
    const char* error;
  } cases[] = {
      {"a flipped byte in the package", flip_byte(new_launcher), good_base64,
       "nao confere com o pacote baixado"},
      {"a flipped byte under a legacy signature", flip_byte(new_launcher), test::base64(legacy),
       "nao confere com o pacote baixado"},
      {"a signature of another key", new_launcher, test::base64(by_other),
       "mas o launcher confia apenas na chave"},
      {"another key's signature with a forged key id", new_launcher, test::base64(forged_id),
       "o comentario confiavel nao confere"},
      {"a trusted comment changed after signing", new_launcher,
       test::base64(test::with_signature_line(good, 2, "trusted comment: version 9.9.9")),
       "o comentario confiavel nao confere"},
      {"a signature file cut short", new_launcher, test::base64(good.substr(0, good.size() / 2)),
       "nao esta no formato minisign"},
      {"a truncated Base64 text", new_launcher, good_base64.substr(0, good_base64.size() - 3),
       "nao esta em Base64"},
      {"text that is not Base64", new_launcher, "not*base64!", "nao esta em Base64"},
      {"the signature file itself instead of its Base64", new_launcher, "untrusted comment: x",
       "nao esta em Base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces both routes of the previous case, so nothing carries over on the server; the
    // updater is made anew as well.
    publish("0.2.0", c.package, c.signature_base64);
    auto self = updater();
    auto found = self->check();
    // The check succeeds even with a bad signature, since it needs just a signature text to be
    // present; verification belongs to the download.
    ASSERT_TRUE(found && found.value());
    RecordingObserver observer;
    auto downloaded = self->download(*found.value(), observer);
    ASSERT_FALSE(downloaded);
    EXPECT_NE(downloaded.error().text().find(c.error), std::string::npos)
        << downloaded.error().text();
    EXPECT_TRUE(downloaded.error().text().starts_with("Assinatura do launcher recusada: "));
    // Looked for before install, which would itself clear away a kept package.
    expect_launcher_untouched();
    // After a refused download there is no verified package, so install has to fail rather than
    // use whatever it might find.
    EXPECT_FALSE(self->install(*found.value()));
    expect_launcher_untouched();
  }
}

// Whoever controls the content server but not the key must not be able to
// roll launchers back: the signed version has to be the announced one, and
// the package is refused before a byte of it is fetched.
TEST_F(SelfUpdate, InstallsOnlyAPackageSignedForTheAnnouncedVersion) {
  // The signatures here are genuine and match the package, so the version text is the sole ground
  // for refusal. It has to match whole: "version:0.2.0-rc.1" does not pass for 0.2.0.
  const struct {
    const char* name;
    std::string announced;
    std::string trusted_comment;  // empty: minisign's own
  } cases[] = {
      {"an old release announced as a new one", "9.9.9", "version:0.1.0"},
      {"minisign's own comment, without a version", "0.2.0", ""},
      {"a longer version that begins like the announced one", "0.2.0", "version:0.2.0-rc.1"},
      {"the version without its prefix", "0.2.0", "0.2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.announced, new_launcher,
            test::base64(team.sign(package_file, false, c.trusted_comment)));
    auto self = updater();
    auto found = self->check();
    ASSERT_TRUE(found && found.value());
    RecordingObserver observer;
    auto downloaded = self->download(*found.value(), observer);
    ASSERT_FALSE(downloaded);
    EXPECT_TRUE(downloaded.error().text().starts_with(
        "Assinatura do launcher recusada: o pacote assinado nao e o da versao " + c.announced +
        " anunciada"))
        << downloaded.error().text();
    EXPECT_FALSE(self->install(*found.value()));
    expect_launcher_untouched();
  }
  // Counted over all the cases: the signature arrives with the description, so the version can be
  // judged without requesting the package.
  EXPECT_EQ(server.request_count("/launcher/skarnhold-0.2.0"), 0u);
}

// A legacy signature covers the package itself, which has to be held whole to
// check it: above a small size such a package is refused as it arrives
// (announced size or not), and a large one put in its place before the
// install is refused too. Nothing of it stays on disk.
TEST_F(SelfUpdate, RefusesALegacySignatureOverALargePackageAndKeepsNothing) {
  // Two sizes on either side of the rule: exactly the limit, which is accepted, and one byte more,
  // which is not.
  const std::string at_bound = pattern_bytes(kLegacySignedSizeLimit);
  const std::string over_bound = at_bound + "!";
  const std::string refusal =
      "Assinatura do launcher recusada: assinatura legada (sem pre-hash) so e aceita para "
      "pacotes de ate " +
      std::to_string(kLegacySignedSizeLimit) + " bytes";

  // Written before signing because signed_for reads this file. The signature is then valid for the
  // large package, which leaves the size as the reason to refuse it.
  test::write_file(package_file, over_bound);
  const std::string over_signature = signed_for("0.2.0", true);
  for (bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "size announced" : "size not announced");
    publish("0.2.0", over_bound, over_signature);
    // Takes the place of the route publish has just set. With a length the updater can refuse up
    // front; without one it has to count the bytes as they arrive.
    HttpResponse package;
    package.body = over_bound;
    package.send_content_length = announced;
    server.route("/launcher/skarnhold-0.2.0", package);
    auto self = updater();
    auto found = self->check();
    ASSERT_TRUE(found && found.value());
    RecordingObserver observer;
    auto downloaded = self->download(*found.value(), observer);
    ASSERT_FALSE(downloaded);
    EXPECT_TRUE(downloaded.error().text().starts_with(refusal)) << downloaded.error().text();
    // Stopped at the bound, not written whole and refused by the signature
    // check after it.
    EXPECT_LE(observer.received, kLegacySignedSizeLimit);
    expect_launcher_untouched();
    EXPECT_FALSE(self->install(*found.value()));
    expect_launcher_untouched();
  }

  // At the bound the package is accepted; swapped for a larger one on disk,
  // the install's second check refuses it without reading it whole.
  test::write_file(package_file, at_bound);
  // The package file was rewritten just above, so this signature covers the package of exactly the
  // limit's size.
  publish("0.2.0", at_bound, signed_for("0.2.0", true));
  auto self = updater();
  auto found = self->check();
  ASSERT_TRUE(found && found.value());
  RecordingObserver observer;
  auto downloaded = self->download(*found.value(), observer);
  ASSERT_TRUE(downloaded) << downloaded.error().text();
  // The swap happens after a successful download, when the package has already been verified once;
  // install must therefore check the file again.
  test::write_file(staged(), over_bound);
  auto installed = self->install(*found.value());
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().text().starts_with(refusal)) << installed.error().text();
  expect_launcher_untouched();
}

TEST_F(SelfUpdate, RefusesAPackageChangedOnDiskBetweenDownloadAndInstall) {
  publish("0.2.0", new_launcher, signed_for("0.2.0"));
  auto self = updater();
  auto found = self->check();
  ASSERT_TRUE(found && found.value());
  RecordingObserver observer;
  ASSERT_TRUE(self->download(*found.value(), observer));
  // Confirms that the path is the one the updater really uses. Otherwise the write below would
  // create an unrelated file and the tampering would test nothing.
  ASSERT_TRUE(fs::exists(staged()));
  test::write_file(staged(), flip_byte(new_launcher));

  auto installed = self->install(*found.value());
  ASSERT_FALSE(installed);
  // The fragment stops before any word on where the package came from, as this refusal comes from
  // install and not from the download.
  EXPECT_NE(installed.error().text().find("nao confere com o pacote"), std::string::npos);
  // The tampered package must be removed as well, since the folder may hold nothing but the
  // launcher.
  expect_launcher_untouched();
}

TEST_F(SelfUpdate, ADescriptionWithoutASignedPackageForThisPlatformOffersNoUpdate) {
  const std::string url = server.url("/launcher/skarnhold-0.2.0");
  // The address is valid in every row, so the refusal comes from the signature being absent, empty
  // or null, or from the entry belonging to another platform.
  const struct {
    const char* name;
    std::string platforms;
  } cases[] = {
      {"no signature", R"({")" + kPlatform + R"(":{"url":")" + url + R"("}})"},
      {"an empty signature", R"({")" + kPlatform + R"(":{"url":")" + url + R"(","signature":""}})"},
      {"a null signature", R"({")" + kPlatform + R"(":{"url":")" + url + R"(","signature":null}})"},
      {"only another platform",
       R"({")" + kOtherPlatform + R"(":{"url":")" + url + R"(","signature":"c2ln"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/launcher/latest.json",
                 HttpResponse::json(R"({"version":"0.2.0","platforms":)" + c.platforms + "}"));
    auto found = updater()->check();
    // A newer version that cannot be installed here is an error, unlike an older version, which
    // gives an empty result.
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().text().starts_with("A descricao de atualizacao do launcher em " +
                                                 server.url("/launcher/latest.json") +
                                                 " nao traz um pacote assinado para " + kPlatform))
        << found.error().text();
  }
  EXPECT_EQ(server.request_count("/launcher/skarnhold-0.2.0"), 0u);
  expect_launcher_untouched();
}

TEST_F(SelfUpdate, AFailedCheckIsAnError) {
  std::string down_url;
  {
    // The server is gone at the end of the block, while its address is kept, so a connection to it
    // finds nobody listening.
    test::HttpTestServer stopped;
    down_url = stopped.url("/launcher/latest.json");
  }
  // A newer launcher in the clear, and behind a certificate no system trusts
  // and behind a redirect from HTTPS: neither may be taken.
  server.route("/launcher/newer.json",
               HttpResponse::json(R"({"version":"0.2.0","platforms":{")" + kPlatform +
                                  R"(":{"url":")" + server.url("/launcher/skarnhold-0.2.0") +
                                  R"(","signature":")" + signed_for("0.2.0") + R"("}}})"));
  server.route("/launcher/moved.json",
               HttpResponse::redirect(302, server.url("/launcher/newer.json")));
  // Tries to make the test root trusted for this test. That may not be possible everywhere, and
  // arranged() tells which of two messages the redirect case should expect.
  test::TestRootTrust trust;
  // Both TLS servers are given the plain server, whose routes answer the paths asked of them; they
  // differ in the certificate they present.
  test::TlsTestServer untrusted(test::TestCertificate::SelfSigned, server);
  test::TlsTestServer trusted(test::TestCertificate::Trusted, server);
  const std::string self_signed = untrusted.url("/launcher/newer.json");
  const std::string moved = trusted.url("/launcher/moved.json");
  // Rows run from top to bottom and their routes stay in place. The missing description must come
  // before the rows that publish latest.json, or it would no longer get a 404.
  const struct {
    const char* name;
    std::function<void()> serve;
    std::string endpoint;
    std::string error;
  } cases[] = {
      {"the server is down", [] {}, down_url, "Falha ao acessar " + down_url + ": "},
      {"a self-signed certificate", [] {}, self_signed,
       "Falha ao acessar " + self_signed + ": error sending request for url (" + self_signed + ")"},
      // Where the test root is not trusted, refused before the redirect.
      {"a redirect from HTTPS to HTTP", [] {}, moved,
       "Falha ao acessar " + moved + ": " +
           (trust.arranged() ? "error following redirect" : "error sending request") +
           " for url (" + moved + ")"},
      {"the description is missing", [] {}, server.url("/launcher/latest.json"),
       "Falha HTTP 404 em " + server.url("/launcher/latest.json")},
      {"the description is not JSON",
       [&] { server.route("/launcher/latest.json", HttpResponse::text(200, "<html>")); },
       server.url("/launcher/latest.json"),
       "Descricao de atualizacao do launcher invalida em " + server.url("/launcher/latest.json") +
           ": expected value at line 1 column 1"},
      {"the version is not a semantic version",
       [&] {
         // "0.2" lacks the third number. The version is judged before the platforms, so the empty
         // map does not change the message.
         server.route("/launcher/latest.json",
                      HttpResponse::json(R"({"version":"0.2","platforms":{}})"));
       },
       server.url("/launcher/latest.json"),
       "Versao invalida na descricao de atualizacao do launcher em " +
           server.url("/launcher/latest.json") + ": 0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    auto found = updater(c.endpoint)->check();
    ASSERT_FALSE(found);
    // Compared as a prefix, because what follows, such as the reason a connection failed, can
    // depend on the system.
    EXPECT_TRUE(found.error().text().starts_with(c.error)) << found.error().text();
  }
  expect_launcher_untouched();
}

TEST_F(SelfUpdate, AFailedDownloadLeavesNothingBehind) {
  // A valid signature, so that the failed transfer is the one thing wrong in both cases.
  const std::string signature = signed_for("0.2.0");
  const struct {
    const char* name;
    std::function<void()> serve;
    std::string error;
  } cases[] = {
      {"the package is missing",
       [&] { server.route("/launcher/skarnhold-0.2.0", HttpResponse::text(404, "no")); },
       "Falha HTTP 404 ao baixar o launcher em "},
      {"the connection ends early",
       [&] {
         // The head promises 307217 bytes but the script ends after 1000, so the updater has to
         // compare what it received with the announced length.
         HttpResponse head;
         head.headers.emplace_back("Content-Length", std::to_string(new_launcher.size()));
         server.route("/launcher/skarnhold-0.2.0",
                      Script().send_head(head).send(new_launcher.substr(0, 1000)));
       },
       "Recebido 1000 de " + std::to_string(new_launcher.size()) + " bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.2.0", new_launcher, signature);
    // Must follow publish, which sets a working package route that this call then replaces.
    c.serve();
    auto self = updater();
    auto found = self->check();
    ASSERT_TRUE(found && found.value());
    RecordingObserver observer;
    auto downloaded = self->download(*found.value(), observer);
    ASSERT_FALSE(downloaded);
    EXPECT_NE(downloaded.error().text().find(c.error), std::string::npos)
        << downloaded.error().text();
    // "Finished" stands for a complete download, so an observer must not be told of it when the
    // transfer breaks off.
    EXPECT_EQ(std::count(observer.events.begin(), observer.events.end(), "Finished"), 0);
    expect_launcher_untouched();
    EXPECT_FALSE(self->install(*found.value()));
    expect_launcher_untouched();
  }
}

// The window closing while the launcher replaces itself: the process may end
// only once the replacement is done, never half-way through it.
TEST(SelfUpdateExit, TheProcessEndsOnlyAfterTheReplacementHasFinished) {
  // An install that stops half-way on demand: it signals that it has begun, then blocks until the
  // test lets it end. check and download are there to satisfy the interface.
  class SlowInstall : public SelfUpdater {
   public:
    Result<std::optional<AvailableUpdate>> check() override { return std::nullopt; }
    Result<void> download(const AvailableUpdate&, DownloadObserver&) override { return {}; }
    Result<void> install(const AvailableUpdate&) override {
      begun.set_value();
      may_end_seen.wait();
      // Set after the wait and before returning, so whoever reads true knows the install got past
      // its blocked part.
      installed = true;
      return {};
    }
    // Promises rather than latches: the Windows build's C++ library waits on
    // a latch without a futex, by a path of its own that hung this test once
    // under Wine on a loaded machine; a promise waits on a condition variable.
    std::promise<void> begun;
    // Declared before may_end_seen, which takes its future while the object is being built;
    // get_future may be called once per promise.
    std::promise<void> may_end;
    std::future<void> may_end_seen = may_end.get_future();
    // Atomic because the install sets it on the runtime's task while the closing thread reads it.
    std::atomic<bool> installed{false};
  };
  // Declared before the runtime so that it is destroyed after it; the spawned task holds
  // references to the updater, the update and the runtime.
  SlowInstall updater;
  platform::TaskRuntime runtime;
  const AvailableUpdate update{"0.2.0", "0.1.5", std::nullopt, std::nullopt, JsonValue()};
  std::future<void> begun = updater.begun.get_future();
  ASSERT_TRUE(runtime.spawn([&] { (void)install_holding_exit(updater, update, runtime); }));
  // Without this wait the closing could come before the install has started, and there would be
  // nothing for it to wait for.
  begun.wait();

  // A plain bool is enough: the closing thread writes it, and it is read after join, which orders
  // the two.
  bool installed_at_close = false;
  std::thread closing([&] {
    (void)runtime.close_for_exit();
    // Read as soon as closing returns. Had it not waited for the install, the value would still be
    // false, because the install stays blocked during the sleep below.
    installed_at_close = updater.installed;
  });
  // Closing has begun by now, and has to wait for the install to end.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Lets the install finish; without it the install and the closing thread would wait on each
  // other's progress for good and join would hang.
  updater.may_end.set_value();
  closing.join();
  EXPECT_TRUE(installed_at_close);
  // Lets the task finish completely before the objects it refers to go out of scope.
  runtime.wait_idle();
}

}  // namespace
}  // namespace launcher
