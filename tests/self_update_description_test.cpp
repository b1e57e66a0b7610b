/*
 * Checks how a published update description is read and how its version is ranked against another.
 * Version texts are parsed and compared in both directions, and malformed ones must be refused at
 * parsing. A description is parsed as a whole first, and the package of one platform is then
 * looked up by name, so a faulty platform entry shows up in that lookup and not in the parse.
 */
#include <gtest/gtest.h>

#include "self_update/semantic_version.hpp"
#include "self_update/update_description.hpp"

namespace launcher {
namespace {

// Folds the comparison into -1, 0 or 1 so that a table can hold it and negate it. A text that does
// not parse fails here and gives 99, which matches no expected order in either direction.
int order_of(const char* a, const char* b) {
  auto left = parse_semantic_version(a);
  auto right = parse_semantic_version(b);
  EXPECT_TRUE(left && right) << a << " / " << b;
  if (!left || !right)
    return 99;
  const auto order = compare(*left, *right);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

TEST(SemanticVersionOrder, FollowsPrecedenceRules) {
  // The last row's major number is 2^64 - 1, the largest an unsigned 64-bit integer holds, and
  // must still rank above 2^64 - 2.
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"0.1.5", "0.1.5", 0},
      {"0.1.6", "0.1.5", 1},
      {"0.2.0", "0.1.99", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.1.10", "0.1.9", 1},  // numbers, not texts
      {"0.1.5+build.7", "0.1.5", 0},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // a number before a word
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"0.1.6-rc.1", "0.1.5", 1},
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order_of(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // The swapped pair must give the opposite sign: -1 for 0.1.6 against 0.1.5 reversed, and 0
    // stays 0.
    EXPECT_EQ(order_of(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(SemanticVersionOrder, RefusesWhatIsNoVersion) {
  // The last text has 2^64 as its major number, one more than the largest accepted above, so
  // overflow must be a refusal and not a wrap to 0.
  for (const char* text :
       {"", "0.1", "0.1.5.1", "v0.1.6", "01.1.5", "0.1.05", "0.1.5-", "0.1.5-01", "0.1.5-a..b",
        "0.1.5+", "0.1.5-a_b", " 0.1.5", "0.1.x", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
  }
}

TEST(UpdateDescription, ReadsTheVersionNotesDateAndThisPlatformsPackage) {
  // The unknown "extra" member and the Windows entry without a signature must not make the whole
  // parse fail.
  auto description = parse_update_description(R"({
    "version": "0.1.6", "notes": "Correcoes", "pub_date": "2026-01-20T12:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://example.test/skarnhold", "signature": "c2ln"},
      "windows-x86_64": {"url": "https://example.test/setup.exe"}
    },
    "extra": true
  })");
  ASSERT_TRUE(description) << description.error().text();
  EXPECT_EQ(description->version, "0.1.6");
  EXPECT_EQ(description->notes, "Correcoes");
  EXPECT_EQ(description->pub_date, "2026-01-20T12:00:00Z");
  auto linux_package = package_for(*description, "linux-x86_64");
  ASSERT_TRUE(linux_package) << linux_package.error();
  EXPECT_EQ(*linux_package, (UpdatePackage{"https://example.test/skarnhold", "c2ln"}));
  // One platform's incomplete entry is that platform's problem only.
  auto windows = package_for(*description, "windows-x86_64");
  ASSERT_FALSE(windows);
  EXPECT_EQ(windows.error(), "missing field `signature`");
  EXPECT_EQ(package_for(*description, "linux-aarch64").error(), "no entry");
}

TEST(UpdateDescription, RefusesDocumentsOfTheWrongShape) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"platforms": {}})", "missing field `version` at line 1 column 17"},
      {R"({"version": 6, "platforms": {}})", "invalid type: integer `6`, expected a string"},
      {R"({"version": "0.1.6"})", "missing field `platforms`"},
      {R"({"version": "0.1.6", "platforms": []})", "invalid type: sequence, expected a map"},
      {R"({"version": "0.1.6", "platforms": {}} x)", "trailing characters at line 1 column"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto description = parse_update_description(c.text);
    ASSERT_FALSE(description) << c.text;
    // Compared as a prefix, so a row may stop before the position. In the first row, column 17 is
    // the closing brace, where the missing field becomes certain.
    EXPECT_TRUE(description.error().text().starts_with(c.error))
        << c.text << " gave " << description.error().text();
  }
}

}  // namespace
}  // namespace launcher
