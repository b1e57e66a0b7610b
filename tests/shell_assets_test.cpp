// The page's files carried in the executable: each entry decodes to the file
// the front-end build wrote, and the web view gets the right answer per path.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "shell/embedded_assets.hpp"
#include "shell/shell_app.hpp"
#include "support/temp_dir.hpp"

namespace launcher::shell {
namespace {

namespace fs = std::filesystem;
// The build's output directory, named by a macro that must be defined when this compiles. Only the
// first test reads it, as the reference copy on disk; the others work from the embedded table, its
// decoded text and the answers given for paths.
const fs::path kDist = SKARNHOLD_EMBEDDED_UI_DIST;

// Compares both ways: the loop over entries checks each file's bytes, and the final set comparison
// catches a file missing from the table as well as an entry with no file behind it.
TEST(EmbeddedAssets, HoldsEveryFileOfTheBuildDecodedExactly) {
  const EmbeddedAssets& assets = built_in_assets();
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    // Directories have no entry of their own. A file assets/a.js under kDist becomes the key
    // "/assets/a.js", with forward slashes on every platform.
    if (entry.is_regular_file())
      on_disk.insert("/" + fs::relative(entry.path(), kDist).generic_string());
  }
  std::set<std::string> keys;
  for (const EmbeddedAsset& entry : assets.entries()) {
    keys.emplace(entry.path);
    const auto decoded = assets.get(entry.path);
    // Stops the test here, because the next two checks dereference the result.
    ASSERT_TRUE(decoded.has_value()) << entry.path;
    EXPECT_EQ(decoded->size(), entry.decoded_size) << entry.path;
    // The leading slash has to go: joining kDist with an absolute path would discard kDist.
    // Comparing inside EXPECT_TRUE also keeps a mismatch from printing two whole files.
    EXPECT_TRUE(*decoded == test::read_file(kDist / entry.path.substr(1))) << entry.path;
  }
  EXPECT_EQ(keys, on_disk);
  EXPECT_TRUE(keys.contains("/index.html"));
}

TEST(EmbeddedAssets, ScriptHashesAreTheSha256OfEachScript) {
  const EmbeddedAssets& assets = built_in_assets();
  std::set<std::string> expected;
  for (const EmbeddedAsset& entry : assets.entries()) {
    if (!entry.path.ends_with(".js"))
      continue;
    const std::string script = *assets.get(entry.path);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
    // 32 digest bytes encode to 44 base64 characters, and EVP_EncodeBlock adds a terminating NUL,
    // so 45 of the 64 bytes are used and the array can be read as a C string.
    unsigned char base64[64] = {};
    EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    expected.insert("'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'");
  }
  std::set<std::string> hashes;
  for (auto hash : assets.script_hashes()) {
    // 8 characters for the opening quote and sha256-, 44 of base64 and 1 closing quote make 53.
    EXPECT_EQ(hash.size(), 53u);
    hashes.emplace(hash);
  }
  // Without this, a table with no scripts and no hashes would pass as two equal empty sets.
  EXPECT_FALSE(hashes.empty());
  EXPECT_EQ(hashes, expected);
}

TEST(EmbeddedAssets, ThePageTitleIsTheProductName) {
  const auto page = built_in_assets().get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->find("<title>Skarnhold</title>"), std::string::npos);
  EXPECT_NE(page->find("lang=\"pt-BR\""), std::string::npos);
  EXPECT_NE(page->find("id=\"root\""), std::string::npos);
}

// The window shows the page's background before the page draws; it is the
// colour the page's style sheet gives the document, or the first frame flashes.
TEST(EmbeddedAssets, TheWindowsFirstColourIsThePagesBackground) {
  const EmbeddedAssets& assets = built_in_assets();
  std::string root_rule;
  for (const EmbeddedAsset& entry : assets.entries()) {
    if (!entry.path.ends_with(".css"))
      continue;
    const std::string sheet = *assets.get(entry.path);
    // Matches only the minified spelling, with no space before the brace. The copy runs up to the
    // first closing brace, and a later sheet with such a rule replaces an earlier one.
    if (const auto at = sheet.find(":root{"); at != std::string::npos)
      root_rule = sheet.substr(at, sheet.find('}', at) - at);
  }
  ASSERT_FALSE(root_rule.empty()) << "no :root rule in the page's style sheets";
  std::array<char, 8> expected{};
  // Two lower-case digits per channel: 10, 11, 12 gives #0a0b0c, which with the NUL fills the 8
  // bytes. The sheet must spell the colour the same way; a shortened #123 would not match #112233.
  std::snprintf(expected.data(), expected.size(), "#%02x%02x%02x", kPageBackground.red,
                kPageBackground.green, kPageBackground.blue);
  EXPECT_NE(root_rule.find(std::string("background:") + expected.data()), std::string::npos)
      << root_rule;
}

TEST(ServingAssets, AnswersKnownPathsWithTheirKindAndUnknownOnesWith404) {
  const EmbeddedAssets& assets = built_in_assets();
  const std::string page = *assets.get("/index.html");
  // The root and the empty path both stand for the index page.
  for (const char* path : {"/", "", "/index.html"}) {
    const AssetResponse response = serve_asset(assets, path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, "text/html; charset=utf-8") << path;
    EXPECT_EQ(response.body, page) << path;
  }
  for (const EmbeddedAsset& entry : assets.entries()) {
    const AssetResponse response = serve_asset(assets, entry.path);
    EXPECT_EQ(response.status, 200) << entry.path;
    EXPECT_EQ(response.content_type, content_type_for(entry.path)) << entry.path;
  }
  // Lookup is by exact key: case, a missing first slash and a trailing slash all matter, and dot
  // segments are not resolved even where the result would name a real entry.
  for (const char* path : {"/missing.js", "index.html", "/INDEX.HTML", "/index.html/", "/assets/",
                           "/../index.html", "/assets/../index.html"}) {
    const AssetResponse response = serve_asset(assets, path);
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_EQ(response.body, "Not Found") << path;
  }
}

TEST(ServingAssets, ContentTypeFollowsTheFileKind) {
  // Only the path's text decides, so these files need not exist. The extension is matched without
  // regard to case, unlike the lookup of paths, and a dot in a directory name does not count as
  // one.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-BGfDpk9I.js", "text/javascript; charset=utf-8"},
      {"/assets/index-t-NqlB71.css", "text/css; charset=utf-8"},
      {"/assets/background-DOBCq7zS.png", "image/png"},
      {"/assets/LOGO.PNG", "image/png"},
      {"/assets/icon.svg", "image/svg+xml"},
      {"/assets/font.woff2", "font/woff2"},
      {"/assets/archive.bin", "application/octet-stream"},
      {"/assets.js/noextension", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases)
    EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(BrotliDecode, RefusesCorruptStreamsAndWrongSizes) {
  const EmbeddedAsset* entry = built_in_assets().find("/index.html");
  ASSERT_NE(entry, nullptr);
  // The control: the same stream with its true size decodes, so the refusals below come from what
  // each call changes.
  EXPECT_TRUE(brotli_decode(entry->stored, entry->decoded_size).has_value());
  EXPECT_FALSE(brotli_decode(entry->stored, entry->decoded_size - 1).has_value());
  EXPECT_FALSE(brotli_decode(entry->stored, entry->decoded_size + 1).has_value());
  EXPECT_FALSE(brotli_decode(entry->stored.substr(0, entry->stored.size() / 2), entry->decoded_size)
                   .has_value());
  // The text is 17 bytes long, so handing the input back undecoded would satisfy the size but must
  // still fail.
  EXPECT_FALSE(brotli_decode("not brotli at all", 17).has_value());
}

}  // namespace
}  // namespace launcher::shell
