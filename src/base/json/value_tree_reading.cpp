// Reading a document of any shape into a value tree.
#include <string>

#include "base/json/reader.hpp"
#include "base/json/text_reader.hpp"

namespace launcher {
namespace json {

bool TextReader::parse_any(JsonValue& out) {
  return parse_any_at(out, kDepthLimit);
}

bool TextReader::parse_any_at(JsonValue& out, int depth_left) {
  const int c = peek_after_blanks();
  switch (c) {
    case -1:
      return fail_peek("EOF while parsing a value");
    case 'n':
      ++pos_;
      out = JsonValue();
      return expect_ident("ull");
    case 't':
      ++pos_;
      out = JsonValue(true);
      return expect_ident("rue");
    case 'f':
      ++pos_;
      out = JsonValue(false);
      return expect_ident("alse");
    case '"': {
      ++pos_;
      std::string text;
      if (!parse_string(text))
        return false;
      out = JsonValue(std::move(text));
      return true;
    }
    case '[': {
      if (depth_left <= 1)
        return fail_peek("recursion limit exceeded");
      ++pos_;
      out = JsonValue(JsonValue::Array{});
      JsonValue::Array& items = out.as_array();
      bool first = true;
      while (true) {
        const Next next = has_next_element(first);
        if (next == Next::Failed)
          return false;
        if (next == Next::End)
          break;
        items.emplace_back();
        if (!parse_any_at(items.back(), depth_left - 1))
          return false;
      }
      ++pos_;  // the closing bracket that ended the loop
      return true;
    }
    case '{': {
      if (depth_left <= 1)
        return fail_peek("recursion limit exceeded");
      ++pos_;
      out = JsonValue(JsonValue::Object{});
      JsonValue::Object& members = out.as_object();
      bool first = true;
      while (true) {
        std::string_view key;
        const Next next = next_key(first, key);
        if (next == Next::Failed)
          return false;
        if (next == Next::End)
          break;
        if (!expect_colon())
          return false;
        // A name given twice keeps its last value.
        auto [it, inserted] = members.try_emplace(std::string(key));
        if (!inserted)
          it->second = JsonValue();
        if (!parse_any_at(it->second, depth_left - 1))
          return false;
      }
      ++pos_;  // the closing brace that ended the loop
      return true;
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number number;
        if (!parse_number(number))
          return false;
        switch (number.kind) {
          case Number::Kind::Unsigned:
            out = JsonValue(number.unsigned_value);
            break;
          case Number::Kind::Negative:
            out = JsonValue(number.negative_value);
            break;
          case Number::Kind::Float:
            out = JsonValue(number.float_value);
            break;
        }
        return true;
      }
      return fail_peek("expected value");
  }
}

}  // namespace json

Result<JsonValue, JsonError> parse_json(std::string_view text) {
  json::TextReader reader(text);
  JsonValue value;
  if (!reader.parse_any(value) || !reader.end_document())
    return reader.error();
  return value;
}

}  // namespace launcher
