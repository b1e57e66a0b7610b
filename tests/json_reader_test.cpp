// The generic JSON reader: what it accepts, how it builds values, and the exact
// text and position of every fault it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"

namespace launcher {
namespace {

std::string error_text(std::string_view text) {
  auto parsed = parse_json(text);
  if (parsed)
    return "accepted: " + json::to_compact(*parsed);
  return parsed.error().text();
}

JsonValue parsed(std::string_view text) {
  auto result = parse_json(text);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text());
  return result ? result.value() : JsonValue();
}

struct FaultCase {
  std::string text;
  std::string error;
};

TEST(JsonReader, SyntaxFaultsCarryTheirTextAndWhereReadingStopped) {
  const FaultCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n\t ", "EOF while parsing a value at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru e", "expected ident at line 1 column 4"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[]]", "trailing characters at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\x\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3(\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {"{\r\n\"a\": [1,\r\n2,]}", "trailing comma at line 3 column 3"},
  };
  for (const FaultCase& c : cases) {
    EXPECT_EQ(error_text(c.text), c.error) << "text: " << c.text;
  }
}

TEST(JsonReader, RefusesNestingBeyondItsDepthLimitWithoutOverflowingTheStack) {
  const std::string deepest_allowed = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json(deepest_allowed).has_value());
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(error_text(too_deep), "recursion limit exceeded at line 1 column 128");
  // A hostile document far deeper than any stack is still refused cleanly.
  EXPECT_EQ(error_text(std::string(1'000'000, '{')), "key must be a string at line 1 column 2");
  EXPECT_EQ(error_text(std::string(1'000'000, '[')),
            "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, ClassifiesNumbersByTheirRange) {
  constexpr auto kMaxU64 = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kMinI64 = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(parsed("0"), JsonValue(std::uint64_t{0}));
  EXPECT_EQ(parsed("18446744073709551615"), JsonValue(kMaxU64));
  EXPECT_EQ(parsed("-1"), JsonValue(std::int64_t{-1}));
  EXPECT_EQ(parsed("-9223372036854775808"), JsonValue(kMinI64));
  EXPECT_EQ(parsed("18446744073709551616"), JsonValue(18446744073709551616.0));
  EXPECT_EQ(parsed("-9223372036854775809"), JsonValue(-9223372036854775809.0));
  EXPECT_EQ(parsed("1.0"), JsonValue(1.0));
  EXPECT_EQ(parsed("-2.5E-3"), JsonValue(-0.0025));
  EXPECT_EQ(parsed("1e-400"), JsonValue(0.0));
  const JsonValue negative_zero = parsed("-0");
  ASSERT_TRUE(negative_zero.is_float());
  EXPECT_TRUE(std::signbit(negative_zero.as_float()));
  EXPECT_TRUE(parsed("1e3").is_float());
}

TEST(JsonReader, DecodesStringEscapes) {
  EXPECT_EQ(parsed(R"("a\"b\\c\/d\b\f\n\r\t")"), JsonValue("a\"b\\c/d\b\f\n\r\t"));
  EXPECT_EQ(parsed(R"("\u0041\u00e9\u20AC")"), JsonValue("A\xC3\xA9\xE2\x82\xAC"));
  EXPECT_EQ(parsed(R"("\ud83d\ude00")"), JsonValue("\xF0\x9F\x98\x80"));
  EXPECT_EQ(parsed(R"("\u0000")"), JsonValue(std::string(1, '\0')));
  EXPECT_EQ(parsed("\"Atualiza\xC3\xA7\xC3\xA3o \xF0\x9F\x98\x80\""),
            JsonValue("Atualiza\xC3\xA7\xC3\xA3o \xF0\x9F\x98\x80"));
  // Long plain runs and escapes right at the word boundaries of the fast scan.
  const std::string plain(1000, 'x');
  EXPECT_EQ(parsed("\"" + plain + "\\n" + plain + "\""), JsonValue(plain + "\n" + plain));
}

TEST(JsonReader, BuildsObjectsInKeyOrderKeepingTheLastOfADuplicate) {
  const JsonValue value = parsed(" {\"b\": [1, true, null], \"a\": {\"x\": \"y\"}, \"b\": false} ");
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value.as_object().size(), 2u);
  EXPECT_EQ(*value.find("b"), JsonValue(false));
  EXPECT_EQ(value.find("a")->find("x")->as_string(), "y");
  EXPECT_EQ(value.find("c"), nullptr);
  EXPECT_EQ(json::to_compact(value), R"({"a":{"x":"y"},"b":false})");
  EXPECT_EQ(parsed(R"({"\u0061":1})"), parsed(R"({"a":1})"));
}

TEST(JsonReader, DescribesFoundValuesAsItsMessagesDo) {
  const struct {
    JsonValue value;
    std::string text;
  } cases[] = {
      {JsonValue(), "null"},
      {JsonValue(true), "boolean `true`"},
      {JsonValue(false), "boolean `false`"},
      {JsonValue(std::uint64_t{7}), "integer `7`"},
      {JsonValue(-1), "integer `-1`"},
      {JsonValue(1.5), "floating point `1.5`"},
      {JsonValue(1.0), "floating point `1.0`"},
      {JsonValue(1e3), "floating point `1000.0`"},
      {JsonValue(1e21), "floating point `1000000000000000000000.0`"},
      {JsonValue(1e-7), "floating point `0.0000001`"},
      {JsonValue(-0.0), "floating point `-0.0`"},
      {JsonValue(0.1 + 0.2), "floating point `0.30000000000000004`"},
      {JsonValue("x"), "string \"x\""},
      {JsonValue("a\"b\\c\n\t\r"), R"(string "a\"b\\c\n\t\r")"},
      {JsonValue(std::string("\0\x01\x7f", 3)), R"(string "\0\u{1}\u{7f}")"},
      {JsonValue("S\xC3\xA3o Paulo \xF0\x9F\x98\x80"),
       "string \"S\xC3\xA3o Paulo \xF0\x9F\x98\x80\""},
      {JsonValue("a\xC2\xA0"
                 "b"),
       R"(string "a\u{a0}b")"},
      {JsonValue(JsonValue::Array{}), "sequence"},
      {JsonValue(JsonValue::Object{}), "map"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe_found(c.value), c.text);
}

TEST(JsonReader, ErrorTextWithoutPositionIsTheMessageAlone) {
  EXPECT_EQ((JsonError{"missing field `x`", 3, 4, true}).text(),
            "missing field `x` at line 3 column 4");
  EXPECT_EQ((JsonError{"missing field `x`", 0, 0, false}).text(), "missing field `x`");
  EXPECT_EQ(to_launcher_error(JsonError{"trailing characters", 1, 3, true}).text(),
            "Erro JSON: trailing characters at line 1 column 3");
}

}  // namespace
}  // namespace launcher
