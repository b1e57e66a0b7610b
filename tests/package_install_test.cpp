/*
 * Runs install_package in a temporary launcher folder, with packages built in memory and served by
 * a local HTTP server, and checks what each run changes on disk. The fixture lays out the folders
 * and puts an old client and a player's file in the game folder. A run checks label and package
 * before any request, downloads the archive to temp/downloads, compares its digest, unpacks under
 * temp/extract and lays the result over the game folder. The tests stop it at these stages and
 * compare folder listings taken before and after, to show how far the changes got.
 */
#include "install/package_install.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>

#include "core/config.hpp"
#include "support/http_test_server.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Gives the digest as 64 lowercase hex digits, two for each of the 32 bytes. The high half comes
// first and leading zeros stay: 0x0f becomes "0f".
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0f];
  }
  return text;
}

// Changes ASCII letters only, which is enough for hex digests; digits pass through.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Every path under root (folders end with "/"), relative and sorted.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> paths;
  // A missing folder and an empty one both give an empty set. Where the difference matters, a test
  // asks for the folder itself as well.
  if (!fs::exists(root))
    return paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The generic form uses "/" on every system, so the expected sets need no variant for Windows.
    std::string relative = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory())
      relative += "/";
    paths.insert(relative);
  }
  return paths;
}

class InstallPackage : public ::testing::Test {
 protected:
  // Uses EXPECT because GoogleTest's ASSERT macros return from the function, which a constructor
  // does not allow. The old client is longer than its replacement, so a copy that failed to
  // truncate would leave a visible tail.
  InstallPackage() {
    config_ = default_launcher_config();
    config_.gameDirName = "Skarnhold";
    config_.requestTimeoutMs = 30000;
    EXPECT_TRUE(ensure_dirs(base(), config_).has_value());
    write_file(game() / "client.exe", "old client, longer than the new one");
    write_file(game() / "screenshots/shot.png", "player's picture");
  }

  const fs::path& base() const { return base_.path(); }
  fs::path game() const { return base_ / "Skarnhold"; }
  fs::path downloads() const { return base_ / "temp/downloads"; }
  fs::path work(const std::string& label) const { return base_ / "temp/extract" / label; }

  // Serves bytes at /{name} and describes them as a package with their digest.
  PackageRef serve(const std::string& name, const std::string& bytes) {
    test::HttpResponse response;
    response.body = bytes;
    server_.route("/" + name, response);
    PackageRef package;
    package.version = "1.0.0";
    package.url = server_.url("/" + name);
    package.sha256 = sha256_hex(bytes);
    package.size = bytes.size();
    return package;
  }

  Result<void> install(const std::string& label, const PackageRef& package) {
    return install_package(app_, base(), config_, label, package);
  }

  test::TempDir base_;
  LauncherConfig config_;
  test::HttpTestServer server_;
  test::RecordingApp app_;
};

TEST_F(InstallPackage, LaysThePackageOverTheGameFolderAndKeepsTheArchive) {
  // The top folder "client/" must survive as it is: its file belongs at client/top.txt, not at the
  // root beside client.exe.
  const std::string zip = test::ZipBuilder()
                              .file("client.exe", "new client")
                              .folder("data/")
                              .file("data/a.bin", "aaa")
                              .file("client/top.txt", "kept in its folder")
                              .bytes();
  PackageRef package = serve("base.zip", zip);
  package.extractTo = "sub";  // never read: packages go to the root of the game folder

  const auto result = install("base-client", package);
  ASSERT_TRUE(result.has_value()) << result.error().text();

  EXPECT_EQ(tree(game()),
            (std::set<std::string>{"client.exe", "data/", "data/a.bin", "client/", "client/top.txt",
                                   "screenshots/", "screenshots/shot.png"}));
  EXPECT_EQ(read_file(game() / "client.exe"), "new client");
  EXPECT_EQ(read_file(game() / "screenshots/shot.png"), "player's picture");
  // The archive is kept under the label, not under the name it was served as, base.zip.
  EXPECT_EQ(tree(downloads()), std::set<std::string>{"base-client.zip"});
  EXPECT_EQ(read_file(downloads() / "base-client.zip"), zip);
  EXPECT_TRUE(tree(base_ / "temp/extract").empty());
  EXPECT_TRUE(fs::is_directory(base_ / "temp/extract"));
  ASSERT_FALSE(app_.progress().empty());
  EXPECT_EQ(app_.progress().back().kind, "download");
}

TEST_F(InstallPackage, AnUppercaseDigestMatchesAndASecondRunDownloadsAgain) {
  ASSERT_TRUE(
      install("patch-1.0.1", serve("p.zip", test::ZipBuilder().file("a.txt", "one").bytes()))
          .has_value());

  // Same label and same route as before but other contents, so reusing the archive kept by the
  // first run would leave "one" in a.txt.
  const std::string second = test::ZipBuilder().file("a.txt", "two").bytes();
  PackageRef package = serve("p.zip", second);
  package.sha256 = upper(package.sha256);
  const auto result = install("patch-1.0.1", package);
  ASSERT_TRUE(result.has_value()) << result.error().text();

  EXPECT_EQ(read_file(game() / "a.txt"), "two");
  EXPECT_EQ(server_.request_count("/p.zip"), 2u);
  EXPECT_EQ(tree(downloads()), std::set<std::string>{"patch-1.0.1.zip"});
  EXPECT_EQ(read_file(downloads() / "patch-1.0.1.zip"), second);
}

TEST_F(InstallPackage, AStaleWorkFolderIsRemovedBeforeUnpacking) {
  // Branches of several depths and name lengths: each folder is reached from
  // its own parent, not from the last one seen at its depth.
  write_file(work("base-client") / "stale.dll", "from an earlier failed attempt");
  for (const char* stale : {"a/x/f", "bb/y/f", "ccc/f"})
    write_file(work("base-client") / stale, "stale too");
  const auto result =
      install("base-client", serve("b.zip", test::ZipBuilder().file("new.dll", "n").bytes()));
  ASSERT_TRUE(result.has_value()) << result.error().text();
  // Files left in the work folder would otherwise be laid over the game with the package; none of
  // the stale names may appear here.
  EXPECT_EQ(tree(game()), (std::set<std::string>{"client.exe", "new.dll", "screenshots/",
                                                 "screenshots/shot.png"}));
  EXPECT_FALSE(fs::exists(work("base-client")));
}

TEST_F(InstallPackage, FailuresLeaveTheGameFolderUntouched) {
  const std::string good = test::ZipBuilder().file("client.exe", "new client").bytes();
  // The good entry comes first, so the refusal must hold back the whole package and not just the
  // bad entry. Resolved from the work folder, ../evil.dll would land in temp/extract.
  const std::string unsafe =
      test::ZipBuilder().file("ok.txt", "ok").file("../evil.dll", "evil").bytes();
  const std::string digest = sha256_hex(good);
  struct Case {
    const char* label;
    std::string body;       // served at /pkg.zip; empty: nothing served (404)
    std::string published;  // the manifest's sha256
    std::string text;
    bool archive_kept;
  };
  // The first case differs from the true digest by one trailing blank: letter case is ignored in
  // the comparison, blanks are not.
  const Case cases[] = {
      {"trailing blank", good, digest + " ",
       "Hash invalido para base-client. Esperado " + digest + " , recebido " + digest + ".", true},
      {"other archive", good, sha256_hex(unsafe),
       "Hash invalido para base-client. Esperado " + sha256_hex(unsafe) + ", recebido " + digest +
           ".",
       true},
      {"unsafe entry", unsafe, sha256_hex(unsafe), "Entrada insegura no zip: ../evil.dll", true},
      {"not on the server", "", digest,
       "Arquivo de atualizacao nao encontrado no servidor: " + server_.url("/missing.zip"), false},
  };
  const std::set<std::string> game_before = tree(game());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Emptied for each case so that archive_kept speaks of this run alone. temp/extract is removed
    // and not made again, so the install has to cope without it.
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    fs::remove_all(base_ / "temp/extract");
    PackageRef package;
    if (c.body.empty()) {
      package.url = server_.url("/missing.zip");
      package.sha256 = c.published;
    } else {
      package = serve("pkg.zip", c.body);
      package.sha256 = c.published;
    }

    const auto result = install("base-client", package);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().text(), c.text);
    EXPECT_EQ(tree(game()), game_before);
    EXPECT_EQ(read_file(game() / "client.exe"), "old client, longer than the new one");
    EXPECT_EQ(fs::exists(downloads() / "base-client.zip"), c.archive_kept);
    // A failed unpacking takes its work folder away with it; the archive stays.
    EXPECT_FALSE(fs::exists(work("base-client")));
    EXPECT_FALSE(fs::exists(base_ / "temp/extract/evil.dll"));
  }
}

TEST_F(InstallPackage, RefusesABadLabelOrPackageBeforeTouchingAnything) {
  // This package would install under a valid label, so each refusal below comes from the label or
  // from the one field cleared in a copy.
  const PackageRef good = serve("pkg.zip", test::ZipBuilder().file("a.txt", "a").bytes());
  PackageRef no_url = good;
  no_url.url.clear();
  PackageRef no_digest = good;
  no_digest.sha256.clear();
  struct Case {
    std::string label;
    PackageRef package;
  };
  const Case cases[] = {
      {"patch-1/../../x", good},
      {"patch-1\\2", good},
      {"..", good},
      {".", good},
      {"", good},
      {"base-client", no_url},
      {"base-client", no_digest},
      // Names Windows cannot hold, or that reach another file by its short name.
      {"patch-1.0?", good},
      {"patch-~1", good},
  };
  // Lists the whole launcher folder, so a stray download or work folder would show as well as a
  // change in the game.
  const std::set<std::string> before = tree(base());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = install(c.label, c.package);
    ASSERT_TRUE(result.is_error());
    // A package without address or digest gets the same error as a bad label, and the text names
    // the label in both cases. Comparing whole errors checks more than the text.
    EXPECT_EQ(result.error(), LauncherError::message("Pacote invalido: " + c.label));
  }
  EXPECT_EQ(tree(base()), before);
  // No request was recorded, so the refusal comes before the network is used.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(app_.events().empty());

  // A digest of blanks is not empty: it goes on, and fails as a mismatch.
  PackageRef blanks = good;
  blanks.sha256 = "   ";
  const auto result = install("base-client", blanks);
  ASSERT_TRUE(result.is_error());
  // Four blanks stand before the comma: one from the message and three from the digest.
  EXPECT_TRUE(result.error().text().starts_with("Hash invalido para base-client. Esperado    ,"))
      << result.error().text();
}

// The client waits aside while the rest is laid, somewhere no label reaches:
// a patch version "1.0.1.client" has its work folder where a client held
// beside the work folders of "1.0.1" would go.
TEST_F(InstallPackage, AWorkFolderNamedLikeAHeldClientDoesNotStandInItsWay) {
  // Writing this file makes patch-1.0.1.client a folder with contents, so a client moved to that
  // very path would find it occupied.
  write_file(work("patch-1.0.1.client") / "stale.txt", "left by another package");
  const auto result = install(
      "patch-1.0.1", serve("p.zip", test::ZipBuilder().file("vorn.exe", "client 1.0.1").bytes()));
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(read_file(game() / "vorn.exe"), "client 1.0.1");
}

}  // namespace
}  // namespace launcher
