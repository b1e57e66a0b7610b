// The typed reading the record readers use: a value of one wanted type, or the
// reader's text for what was found instead.
#include <string>

#include "base/json/text_reader.hpp"

namespace launcher::json {

// --- typed values ---

bool TextReader::fail_invalid_type(std::string_view wanted) {
  std::string found;
  const int c = peek();
  switch (c) {
    case 'n':
      ++pos_;
      if (!expect_ident("ull"))
        return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!expect_ident("rue"))
        return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!expect_ident("alse"))
        return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      std::string text;
      if (!parse_string(text))
        return false;
      found = describe_text(text);
      break;
    }
    // An array or object is refused without reading into it; its opening
    // bracket was looked at and refused, so the position counts it as read.
    case '[':
      ++pos_;
      found = "sequence";
      break;
    case '{':
      ++pos_;
      found = "map";
      break;
    default:
      if (c == '-' || is_digit(c)) {
        Number number;
        if (!parse_number(number))
          return false;
        found = describe_number(number);
        break;
      }
      return fail_peek("expected value");
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += wanted;
  return fail_here(std::move(message));
}

bool TextReader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view wanted) {
  const int c = peek_after_blanks();
  if (c < 0)
    return fail_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c))
    return fail_invalid_type(wanted);
  Number number;
  if (!parse_number(number))
    return false;
  if (number.kind == Number::Kind::Float) {
    return fail_here("invalid type: " + describe_number(number) + ", expected " +
                     std::string(wanted));
  }
  if (number.kind == Number::Kind::Negative || number.unsigned_value > max) {
    return fail_here("invalid value: " + describe_number(number) + ", expected " +
                     std::string(wanted));
  }
  out = number.unsigned_value;
  return true;
}

bool TextReader::read_string_value(std::string& out) {
  const int c = peek_after_blanks();
  if (c < 0)
    return fail_peek("EOF while parsing a value");
  if (c != '"')
    return fail_invalid_type("a string");
  ++pos_;
  out.clear();
  return parse_string(out);
}

bool TextReader::read_bool_value(bool& out) {
  const int c = peek_after_blanks();
  if (c < 0)
    return fail_peek("EOF while parsing a value");
  if (c == 't') {
    ++pos_;
    out = true;
    return expect_ident("rue");
  }
  if (c == 'f') {
    ++pos_;
    out = false;
    return expect_ident("alse");
  }
  return fail_invalid_type("a boolean");
}

}  // namespace launcher::json
