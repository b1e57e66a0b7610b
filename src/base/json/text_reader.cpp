// The text scanner: one pass over the bytes, with the first fault and its place.
#include "base/json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "base/json/blanks.hpp"
#include "base/json/text_reader.hpp"
#include "base/text.hpp"

namespace launcher {

std::string JsonError::text() const {
  if (!has_position)
    return message;
  std::string out = message;
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

namespace json {
namespace {

// Bytes that end the plain run of a string: the quote, the backslash, control
// characters and the start of every multi-byte UTF-8 sequence.
constexpr bool is_special(unsigned char c) {
  return c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

constexpr std::uint64_t has_byte(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighs;
}

// True when any of the eight bytes needs a closer look.
constexpr bool word_is_special(std::uint64_t word) {
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
  return (below_space | has_byte(word, '"') | has_byte(word, '\\') | (word & kHighs)) != 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Rough decimal magnitude of a number text that does not fit a double: positive
// when it overflowed, otherwise it underflowed to zero.
long long decimal_magnitude(std::string_view number) {
  std::size_t i = 0;
  if (i < number.size() && number[i] == '-')
    ++i;
  long long whole_digits = 0;
  bool nonzero = false;
  for (; i < number.size() && is_digit(number[i]); ++i) {
    if (number[i] != '0')
      nonzero = true;
    if (nonzero)
      ++whole_digits;
  }
  long long leading_zeros = 0;
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && is_digit(number[i]); ++i) {
      if (!nonzero && number[i] == '0')
        ++leading_zeros;
      if (number[i] != '0' && whole_digits == 0)
        nonzero = true;
    }
  }
  long long exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
      negative = number[i++] == '-';
    for (; i < number.size() && is_digit(number[i]); ++i) {
      exponent = std::min<long long>(exponent * 10 + (number[i] - '0'), 1'000'000'000LL);
    }
    if (negative)
      exponent = -exponent;
  }
  return (whole_digits > 0 ? whole_digits : -leading_zeros) + exponent;
}

}  // namespace

// --- faults ---

bool TextReader::fail_here(std::string message) {
  message_ = std::move(message);
  error_pos_ = pos_;
  return false;
}

bool TextReader::fail_peek(std::string message) {
  message_ = std::move(message);
  error_pos_ = std::min(text_.size(), pos_ + 1);
  return false;
}

JsonError TextReader::error() const {
  JsonError error;
  error.message = message_;
  error.has_position = true;
  const std::string_view before = text_.substr(0, error_pos_);
  error.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_feed = before.rfind('\n');
  error.column = last_feed == std::string_view::npos ? error_pos_ : error_pos_ - last_feed - 1;
  return error;
}

// --- scalars ---

void TextReader::skip_blanks() {
  while (pos_ < text_.size()) {
    if (!is_blank(text_[pos_]))
      return;
    ++pos_;
  }
}

bool TextReader::expect_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size())
      return fail_here("EOF while parsing a value");
    if (text_[pos_++] != expected)
      return fail_here("expected ident");
  }
  return true;
}

bool TextReader::decode_hex(std::uint32_t& out) {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_here("EOF while parsing a string");
  }
  std::uint32_t value = 0;
  bool valid = true;
  for (int k = 0; k < 4; ++k) {
    const int digit = hex_value(text_[pos_ + static_cast<std::size_t>(k)]);
    if (digit < 0)
      valid = false;
    value = (value << 4) | static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
  }
  pos_ += 4;
  if (!valid)
    return fail_here("invalid escape");
  out = value;
  return true;
}

// After the backslash. A skipped string (strict false) only has its escapes
// checked for form; a decoded one must not hold a lone surrogate.
bool TextReader::scan_escape(std::string* out, bool strict) {
  if (pos_ >= text_.size())
    return fail_here("EOF while parsing a string");
  const char c = text_[pos_++];
  char decoded = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      decoded = c;
      break;
    case 'b':
      decoded = '\b';
      break;
    case 'f':
      decoded = '\f';
      break;
    case 'n':
      decoded = '\n';
      break;
    case 'r':
      decoded = '\r';
      break;
    case 't':
      decoded = '\t';
      break;
    case 'u': {
      std::uint32_t code = 0;
      if (!decode_hex(code))
        return false;
      if (!strict)
        return true;
      if (code >= 0xDC00 && code <= 0xDFFF)
        return fail_here("lone leading surrogate in hex escape");
      if (code >= 0xD800 && code <= 0xDBFF) {
        if (pos_ >= text_.size())
          return fail_here("EOF while parsing a string");
        if (text_[pos_++] != '\\')
          return fail_here("unexpected end of hex escape");
        if (pos_ >= text_.size())
          return fail_here("EOF while parsing a string");
        if (text_[pos_++] != 'u')
          return fail_here("unexpected end of hex escape");
        std::uint32_t low = 0;
        if (!decode_hex(low))
          return false;
        if (low < 0xDC00 || low > 0xDFFF)
          return fail_here("lone leading surrogate in hex escape");
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      }
      if (out != nullptr)
        append_utf8(*out, static_cast<char32_t>(code));
      return true;
    }
    default:
      return fail_here("invalid escape");
  }
  if (out != nullptr)
    out->push_back(decoded);
  return true;
}

// At a byte of 0x80 or above inside a string: one well-formed UTF-8 sequence.
bool TextReader::check_utf8() {
  const Utf8Sequence sequence = decode_utf8(text_.substr(pos_));
  if (!sequence.valid) {
    ++pos_;
    return fail_here("invalid unicode code point");
  }
  pos_ += sequence.length;
  return true;
}

template <bool Store>
bool TextReader::scan_string(std::string* out) {
  const char* data = text_.data();
  const std::size_t size = text_.size();
  while (true) {
    const std::size_t run = pos_;
    while (size - pos_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data + pos_, 8);
      if (word_is_special(word))
        break;
      pos_ += 8;
    }
    while (pos_ < size && !is_special(static_cast<unsigned char>(data[pos_])))
      ++pos_;
    if constexpr (Store)
      out->append(data + run, pos_ - run);
    if (pos_ >= size)
      return fail_here("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(data[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (!scan_escape(Store ? out : nullptr, Store))
        return false;
    } else if (c < 0x20) {
      ++pos_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    } else {
      const std::size_t start = pos_;
      if (!check_utf8())
        return false;
      if constexpr (Store)
        out->append(data + start, pos_ - start);
    }
  }
}

bool TextReader::parse_string(std::string& out) {
  return scan_string<true>(&out);
}

bool TextReader::parse_key(std::string_view& key) {
  // Most names hold no escape: hand out a view of the text itself.
  const std::size_t start = pos_;
  while (pos_ < text_.size() && !is_special(static_cast<unsigned char>(text_[pos_])))
    ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '"') {
    key = text_.substr(start, pos_ - start);
    ++pos_;
    return true;
  }
  key_.assign(text_.data() + start, pos_ - start);
  if (!scan_string<true>(&key_))
    return false;
  key = key_;
  return true;
}

// Checks the grammar of a number and, when out is given, gives its value.
bool TextReader::scan_number(Number* out) {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative)
    ++pos_;
  if (pos_ >= text_.size())
    return fail_here("EOF while parsing a value");
  const char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool is_float = false;
  if (first == '0') {
    if (is_digit(peek()))
      return fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (!is_float && significand > (kMax - digit) / 10)
        is_float = true;
      if (!is_float)
        significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return fail_here("invalid number");
  }
  if (peek() == '.') {
    ++pos_;
    if (!is_digit(peek())) {
      return peek() < 0 ? fail_peek("EOF while parsing a value") : fail_peek("invalid number");
    }
    while (is_digit(peek()))
      ++pos_;
    is_float = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    if (peek() == '+' || peek() == '-')
      ++pos_;
    if (pos_ >= text_.size())
      return fail_here("EOF while parsing a value");
    if (!is_digit(text_[pos_++]))
      return fail_here("invalid number");
    while (is_digit(peek()))
      ++pos_;
    is_float = true;
  }
  if (out == nullptr)
    return true;
  if (!is_float) {
    if (!negative) {
      out->kind = Number::Kind::Unsigned;
      out->unsigned_value = significand;
    } else if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out->kind = Number::Kind::Negative;
      out->negative_value = static_cast<std::int64_t>(~significand + 1);
    } else {
      // -0 and negatives below the signed range are floats.
      out->kind = Number::Kind::Float;
      out->float_value = -static_cast<double>(significand);
    }
    return true;
  }
  const std::string_view literal = text_.substr(start, pos_ - start);
  double value = 0.0;
  const auto [end, code] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (code == std::errc::result_out_of_range) {
    if (decimal_magnitude(literal) > 0)
      return fail_here("number out of range");
    value = negative ? -0.0 : 0.0;
  } else if (code != std::errc() || end != literal.data() + literal.size()) {
    return fail_here("invalid number");
  }
  out->kind = Number::Kind::Float;
  out->float_value = value;
  return true;
}

bool TextReader::parse_number(Number& out) {
  return scan_number(&out);
}

// --- structure ---

bool TextReader::skip_value() {
  // The open arrays and objects are kept on a heap stack of their brackets,
  // so a skipped value may nest as deep as the text goes.
  frames_.clear();
  char enclosing = 0;
  while (true) {
    const int c = peek_after_blanks();
    char frame = 0;
    switch (c) {
      case -1:
        return fail_peek("EOF while parsing a value");
      case 'n':
        ++pos_;
        if (!expect_ident("ull"))
          return false;
        break;
      case 't':
        ++pos_;
        if (!expect_ident("rue"))
          return false;
        break;
      case 'f':
        ++pos_;
        if (!expect_ident("alse"))
          return false;
        break;
      case '"':
        ++pos_;
        if (!scan_string<false>(nullptr))
          return false;
        break;
      case '[':
      case '{':
        if (enclosing != 0)
          frames_.push_back(enclosing);
        enclosing = 0;
        ++pos_;
        frame = static_cast<char>(c);
        break;
      default:
        if (c == '-' || is_digit(c)) {
          if (!scan_number(nullptr))
            return false;
          break;
        }
        return fail_peek("expected value");
    }
    bool accept_comma = true;
    char current = 0;
    if (frame != 0) {
      accept_comma = false;
      current = frame;
    } else if (enclosing != 0) {
      current = enclosing;
      enclosing = 0;
    } else if (!frames_.empty()) {
      current = frames_.back();
      frames_.pop_back();
    } else {
      return true;
    }
    while (true) {
      const int d = peek_after_blanks();
      if (d == ',' && accept_comma) {
        ++pos_;
        break;
      }
      if ((d == ']' && current == '[') || (d == '}' && current == '{')) {
        ++pos_;
        if (frames_.empty())
          return true;
        current = frames_.back();
        frames_.pop_back();
        accept_comma = true;
        continue;
      }
      if (d < 0) {
        return fail_peek(current == '[' ? "EOF while parsing a list"
                                        : "EOF while parsing an object");
      }
      if (accept_comma) {
        return fail_peek(current == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      }
      break;
    }
    if (current == '{') {
      int d = peek_after_blanks();
      if (d < 0)
        return fail_peek("EOF while parsing an object");
      if (d != '"')
        return fail_peek("key must be a string");
      ++pos_;
      if (!scan_string<false>(nullptr))
        return false;
      if (!expect_colon())
        return false;
    }
    enclosing = current;
  }
}

TextReader::ArrayExtent TextReader::measure_array() {
  const std::size_t start = pos_;
  ArrayExtent extent;
  bool first = true;
  while (true) {
    const Next next = has_next_element(first);
    if (next == Next::End)
      break;
    if (next == Next::Failed || !skip_value()) {
      extent.well_formed = false;
      break;
    }
    ++extent.elements;
  }
  extent.bytes = pos_ - start;
  pos_ = start;
  message_.clear();
  error_pos_ = 0;
  return extent;
}

Next TextReader::has_next_element(bool& first) {
  int c = peek_after_blanks();
  if (c < 0) {
    fail_peek("EOF while parsing a list");
    return Next::Failed;
  }
  if (c == ']')
    return Next::End;
  if (first) {
    first = false;
    return Next::Element;
  }
  if (c != ',') {
    fail_peek("expected `,` or `]`");
    return Next::Failed;
  }
  ++pos_;
  c = peek_after_blanks();
  if (c == ']') {
    fail_peek("trailing comma");
    return Next::Failed;
  }
  if (c < 0) {
    fail_peek("EOF while parsing a value");
    return Next::Failed;
  }
  return Next::Element;
}

bool TextReader::end_array() {
  const int c = peek_after_blanks();
  if (c == ']') {
    ++pos_;
    return true;
  }
  if (c == ',') {
    ++pos_;
    return peek_after_blanks() == ']' ? fail_peek("trailing comma")
                                      : fail_peek("trailing characters");
  }
  if (c < 0)
    return fail_peek("EOF while parsing a list");
  return fail_peek("trailing characters");
}

Next TextReader::next_key(bool& first, std::string_view& key) {
  int c = peek_after_blanks();
  if (c == '}')
    return Next::End;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_after_blanks();
  } else if (c < 0) {
    fail_peek("EOF while parsing an object");
    return Next::Failed;
  } else if (first) {
    first = false;
  } else {
    fail_peek("expected `,` or `}`");
    return Next::Failed;
  }
  if (c == '"') {
    ++pos_;
    return parse_key(key) ? Next::Element : Next::Failed;
  }
  if (c == '}') {
    fail_peek("trailing comma");
  } else if (c < 0) {
    fail_peek("EOF while parsing a value");
  } else {
    fail_peek("key must be a string");
  }
  return Next::Failed;
}

bool TextReader::expect_colon() {
  const int c = peek_after_blanks();
  if (c == ':') {
    ++pos_;
    return true;
  }
  return c < 0 ? fail_peek("EOF while parsing an object") : fail_peek("expected `:`");
}

bool TextReader::end_document() {
  return peek_after_blanks() < 0 ? true : fail_peek("trailing characters");
}

}  // namespace json

}  // namespace launcher
