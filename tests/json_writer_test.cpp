// JSON text output: string escapes, compact and pretty forms, numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"

namespace launcher {
namespace {

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(json::quote(""), "\"\"");
  EXPECT_EQ(json::quote("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(json::quote("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  EXPECT_EQ(json::quote(std::string("\0\x01\x1f\x1b", 4)), R"("\u0000\u0001\u001f\u001b")");
  // DEL, the slash and every non-ASCII character pass unchanged.
  EXPECT_EQ(json::quote("/\x7f\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80"),
            "\"/\x7f\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\"");
  std::string out = "x=";
  json::append_quoted(out, "y");
  EXPECT_EQ(out, "x=\"y\"");
}

TEST(JsonWriter, WritesCompactAndTwoSpacePrettyForms) {
  JsonValue::Object inner;
  inner["z"] = JsonValue(JsonValue::Array{});
  inner["y"] = JsonValue(JsonValue::Object{});
  JsonValue::Object root;
  root["b"] = JsonValue(JsonValue::Array{JsonValue(1), JsonValue(-2), JsonValue("t"), JsonValue()});
  root["a"] = JsonValue(std::move(inner));
  root["c"] = JsonValue(true);
  const JsonValue value(std::move(root));

  EXPECT_EQ(json::to_compact(value), R"({"a":{"y":{},"z":[]},"b":[1,-2,"t",null],"c":true})");
  EXPECT_EQ(json::to_pretty(value),
            "{\n"
            "  \"a\": {\n"
            "    \"y\": {},\n"
            "    \"z\": []\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    -2,\n"
            "    \"t\",\n"
            "    null\n"
            "  ],\n"
            "  \"c\": true\n"
            "}");
  EXPECT_EQ(json::to_pretty(JsonValue(JsonValue::Array{})), "[]");
  EXPECT_EQ(json::to_pretty(JsonValue("x")), "\"x\"");
}

TEST(JsonWriter, OrdersObjectMembersByUnsignedBytes) {
  JsonValue::Object members;
  members["\xC3\xA9"] = JsonValue(1);
  members["Z"] = JsonValue(2);
  members["a"] = JsonValue(3);
  EXPECT_EQ(json::to_compact(JsonValue(std::move(members))), "{\"Z\":2,\"a\":3,\"\xC3\xA9\":1}");
}

TEST(JsonWriter, WritesNumbersInTheirShortestForm) {
  const struct {
    JsonValue value;
    std::string text;
  } cases[] = {
      {JsonValue(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {JsonValue(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {JsonValue(1.0), "1.0"},
      {JsonValue(-0.0), "-0.0"},
      {JsonValue(0.0), "0.0"},
      {JsonValue(1.5), "1.5"},
      {JsonValue(0.1), "0.1"},
      {JsonValue(100.0), "100.0"},
      {JsonValue(1e15), "1000000000000000.0"},
      {JsonValue(1e16), "1e16"},
      {JsonValue(1.25e20), "1.25e20"},
      {JsonValue(0.00001), "0.00001"},
      {JsonValue(1.5e-6), "1.5e-6"},
      {JsonValue(5e-324), "5e-324"},
      {JsonValue(std::numeric_limits<double>::infinity()), "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json::to_compact(c.value), c.text);
}

TEST(JsonWriter, WrittenTextReadsBackToTheSameValue) {
  const std::string samples[] = {
      R"({"k":["a\"b","c\\d","\u0001\u001f","Cora\u00e7\u00e3o \ud83d\ude00"],"n":[0,-1,2.5e-8,1e300]})",
      R"([[[]],{},{"":""}])",
  };
  for (const std::string& sample : samples) {
    auto first = parse_json(sample);
    ASSERT_TRUE(first.has_value()) << first.error().text();
    for (const std::string& written : {json::to_compact(*first), json::to_pretty(*first)}) {
      auto again = parse_json(written);
      ASSERT_TRUE(again.has_value()) << again.error().text();
      EXPECT_EQ(*again, *first) << written;
    }
  }
}

}  // namespace
}  // namespace launcher
