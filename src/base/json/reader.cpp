/*
 * Reads JSON text in one forward pass with a single cursor, pos_, and no separate token list. A
 * caller can build a JsonValue tree, read values of an expected type, or pass over a value while
 * only checking its form. Array and object loops ask has_next_element or next_key before each
 * item, and step over the closing bracket themselves. A fault stores its message and position and
 * comes back as false or Next::Failed; callers must then stop, and error() turns the stored
 * position into a line and column.
 */
#include "base/json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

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

// Documents nested deeper than this are refused rather than risking the stack;
// record readers never come near it and skipped values do not count.
constexpr int kDepthLimit = 128;

// Takes an int so that the negative end marker from peek() can be passed straight in and counts as
// no digit.
constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Bytes that end the plain run of a string: the quote, the backslash, control
// characters and the start of every multi-byte UTF-8 sequence.
constexpr bool is_special(unsigned char c) {
  return c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
}

// One 64-bit operation on these constants works on eight text bytes at once. Multiplying kOnes by
// a byte value copies that value into all eight places.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Non-zero when some byte of word equals the given one. The XOR turns a match into 0x00,
// subtracting 0x01 makes it 0xFF, and the masks leave 0x80. A borrow can also mark the byte above
// a real match, so the result tells whether there is a match, not where.
constexpr std::uint64_t has_byte(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighs;
}

// True when any of the eight bytes needs a closer look.
constexpr bool word_is_special(std::uint64_t word) {
  // Subtracting 0x20 makes a smaller byte wrap and sets its top bit. Borrows start only at such a
  // byte, so a word without one is not reported by mistake. This test must cover everything
  // is_special covers, or scan_string would step over a byte that ends the run.
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
  return (below_space | has_byte(word, '"') | has_byte(word, '\\') | (word & kHighs)) != 0;
}

// Gives -1 for a character that is no hex digit; decode_hex tests for the negative value.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Characters that the reader's messages show as \u{…} escapes: controls,
// invisible formatting and separators, private use and combining marks.
bool is_unprintable(std::uint32_t c) {
  struct Range {
    std::uint32_t first, last;
  };
  // Keep the ranges ascending and separate: the search returns false as soon as a range starts
  // above c, so an entry out of order could be missed.
  static constexpr Range kRanges[] = {
      {0x0000, 0x001F},   {0x007F, 0x00A0},    {0x00AD, 0x00AD}, {0x0300, 0x036F}, {0x0483, 0x0489},
      {0x0591, 0x05BD},   {0x0600, 0x0605},    {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
      {0x1680, 0x1680},   {0x180E, 0x180E},    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x206F},    {0x20D0, 0x20FF}, {0x3000, 0x3000}, {0xD800, 0xF8FF},
      {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},    {0xFEFF, 0xFEFF}, {0xFFF0, 0xFFFB}, {0xFFFE, 0xFFFF},
      {0xE0000, 0xE01EF}, {0xF0000, 0x10FFFF},
  };
  for (const Range& range : kRanges) {
    if (c < range.first)
      return false;
    if (c <= range.last)
      return true;
  }
  return false;
}

// Decodes one UTF-8 sequence of already valid text.
std::uint32_t next_code_point(std::string_view text, std::size_t& i) {
  // Lead bytes are trusted to announce the right length, since the text was checked before. When
  // too few bytes follow, the lead byte is returned alone, so reads stay inside the text and i
  // still moves on by at least one.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c0 = byte(i);
  if (c0 < 0x80 || i + 1 >= text.size()) {
    ++i;
    return c0;
  }
  if (c0 < 0xE0) {
    // For example 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
    const std::uint32_t code = ((c0 & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
    i += 2;
    return code;
  }
  if (c0 < 0xF0 && i + 2 < text.size()) {
    const std::uint32_t code =
        ((c0 & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
    i += 3;
    return code;
  }
  if (i + 3 < text.size()) {
    const std::uint32_t code = ((c0 & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) |
                               ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
    i += 4;
    return code;
  }
  ++i;
  return c0;
}

// Rough decimal magnitude of a number text that does not fit a double: positive
// when it overflowed, otherwise it underflowed to zero.
long long decimal_magnitude(std::string_view number) {
  // Adds the exponent to the number of whole digits, counted from the first non-zero one. Without
  // such digits, the zeros after the point count against it. So 1e400 gives 1 + 400 = 401, and
  // 0.01e-400 gives -1 - 400 = -401. Only the sign matters to scan_number.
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
      // The cap keeps an exponent of any length from overflowing the arithmetic; the sign of the
      // result is already clear for texts of ordinary length.
      exponent = std::min<long long>(exponent * 10 + (number[i] - '0'), 1'000'000'000LL);
    }
    if (negative)
      exponent = -exponent;
  }
  return (whole_digits > 0 ? whole_digits : -leading_zeros) + exponent;
}

}  // namespace

// --- texts of found values ---

std::string describe_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Unsigned:
      return "integer `" + std::to_string(number.unsigned_value) + "`";
    case Number::Kind::Negative:
      return "integer `" + std::to_string(number.negative_value) + "`";
    case Number::Kind::Float:
      break;
  }
  std::string out = "floating point `";
  append_float_plain(out, number.float_value);
  out.push_back('`');
  return out;
}

// Expects valid UTF-8, which scan_string ensures for the strings it decodes. The result is quoted
// and escaped so that it stays on one line of a message.
std::string describe_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  out.reserve(text.size() + 10);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const std::uint32_t code = next_code_point(text, i);
    // These short escapes must be tried before is_unprintable, which also covers zero, tab,
    // carriage return and line feed and would give them the longer form.
    switch (code) {
      case 0:
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (is_unprintable(code)) {
      out += "\\u{";
      bool started = false;
      // Goes from the highest of six hex digits down and skips leading zeros. 0xAD is written as
      // ad; the test for shift 0 makes sure that at least one digit appears.
      for (int shift = 20; shift >= 0; shift -= 4) {
        const std::uint32_t digit = (code >> shift) & 0xF;
        if (digit != 0 || started || shift == 0) {
          out.push_back(kHex[digit]);
          started = true;
        }
      }
      out.push_back('}');
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out.push_back('"');
  return out;
}

// --- faults ---

bool TextReader::fail_here(std::string message) {
  // For a fault in bytes already taken: pos_ stands just past the last one, so the reported column
  // is that byte's own. Returns false so that callers can fail and return in one statement.
  message_ = std::move(message);
  error_pos_ = pos_;
  return false;
}

// For a fault in a byte that was looked at but not taken. Counting it as read puts the column on
// that byte; at the end of the text there is none to count, hence the min.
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
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
      return;
    ++pos_;
  }
}

// The caller has already taken the first letter and passes the rest. What follows the word is not
// looked at here: in "nullx" the word passes and the x fails at the next structural check.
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
    // Moves to the end so that the fault is reported where the text ran out.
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
  // All four characters are taken before the check, so a bad digit anywhere among them is reported
  // at the end of the group.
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
      // A high surrogate must be followed at once by an escaped low one. The pair d83d, de00
      // becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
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
  // Gives 0 past the end of the text. No continuation byte is 0, so a cut-off sequence fails the
  // range tests without reading out of bounds.
  const auto byte = [&](std::size_t k) {
    return k < text_.size() ? static_cast<unsigned char>(text_[k]) : 0u;
  };
  const unsigned c0 = byte(pos_);
  std::size_t length = 0;
  // Bounds for the second byte, narrowed below for four lead bytes: 0xE0 and 0xF0 to refuse
  // overlong forms, 0xED to refuse surrogates, 0xF4 to refuse values above 0x10FFFF. For example
  // 0xED 0xA0 0x80 would be 0xD800, and 0xA0 exceeds the limit of 0x9F.
  unsigned low = 0x80, high = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    length = 2;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    length = 3;
    if (c0 == 0xE0)
      low = 0xA0;
    if (c0 == 0xED)
      high = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    length = 4;
    if (c0 == 0xF0)
      low = 0x90;
    if (c0 == 0xF4)
      high = 0x8F;
  }
  // A length of 0 means that the byte cannot start a sequence, such as a stray continuation byte
  // or 0xC0.
  bool valid = length != 0;
  for (std::size_t k = 1; valid && k < length; ++k) {
    const unsigned c = byte(pos_ + k);
    valid = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
  }
  if (!valid) {
    ++pos_;
    return fail_here("invalid unicode code point");
  }
  pos_ += length;
  return true;
}

// Starts after the opening quote and ends past the closing one. With Store, the decoded text is
// appended to out, which must not be null; without it, out is not touched and only the form is
// checked. Each round takes a plain run and then deals with the byte that ended it.
template <bool Store>
bool TextReader::scan_string(std::string* out) {
  const char* data = text_.data();
  const std::size_t size = text_.size();
  while (true) {
    const std::size_t run = pos_;
    // Eight bytes at a time while none needs attention. memcpy allows a read from any alignment,
    // and byte order does not matter because only the presence of a special byte is asked. The
    // loop after this one finds the exact byte and handles the last few.
    while (size - pos_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data + pos_, 8);
      if (word_is_special(word))
        break;
      pos_ += 8;
    }
    while (pos_ < size && !is_special(static_cast<unsigned char>(data[pos_])))
      ++pos_;
    // The run must be stored before the byte that ended it is handled, or the pieces would be out
    // of order.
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

// Appends to out without clearing it, so a caller that reuses a string must empty it first.
bool TextReader::parse_string(std::string& out) {
  return scan_string<true>(&out);
}

bool TextReader::parse_key(std::string_view& key) {
  // Most names hold no escape: hand out a view of the text itself.
  const std::size_t start = pos_;
  // The opening quote has been taken already. The view handed out lives as long as the text being
  // read.
  while (pos_ < text_.size() && !is_special(static_cast<unsigned char>(text_[pos_])))
    ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '"') {
    key = text_.substr(start, pos_ - start);
    ++pos_;
    return true;
  }
  // Slow path: keeps the part already scanned and lets scan_string append the rest. key then
  // points into key_, which the next name that takes this path overwrites, so a caller must copy
  // it if it is needed longer.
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
    // A zero may not be followed by another digit, so 01 is refused at the 1.
    if (is_digit(peek()))
      return fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next digit
      // 5 still fits in 64 bits, while 6 does not. From then on the digits are only checked, and
      // the value is taken from the whole literal below.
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
  // A skipped number is checked for grammar only, so 1e999 passes here although reading it as a
  // value fails.
  if (out == nullptr)
    return true;
  if (!is_float) {
    if (!negative) {
      out->kind = Number::Kind::Unsigned;
      out->unsigned_value = significand;
    } else if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out->kind = Number::Kind::Negative;
      // Negates in unsigned arithmetic, because the magnitude 2^63 has no positive signed
      // counterpart. It yields the lowest std::int64_t.
      out->negative_value = static_cast<std::int64_t>(~significand + 1);
    } else {
      // -0 and negatives below the signed range are floats.
      out->kind = Number::Kind::Float;
      out->float_value = -static_cast<double>(significand);
    }
    return true;
  }
  // from_chars accepts forms that JSON does not, such as inf, which is why the grammar is checked
  // first. It does not depend on the locale.
  const std::string_view literal = text_.substr(start, pos_ - start);
  double value = 0.0;
  const auto [end, code] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  // The same code stands for too large and too small, so the magnitude decides: an overflow is an
  // error, an underflow becomes zero with its sign kept. from_chars leaves value unchanged in this
  // case, so it is set here.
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
  // The bracket of the innermost open container, held outside frames_ until another container
  // opens inside it. Flat arrays and objects therefore never touch the stack. In [[1],2] the outer
  // bracket is pushed when the inner one opens and comes back when it closes.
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
    // True after a complete value, when a comma or the closing bracket must follow. False right
    // after an opening bracket, where the container may close at once but a comma is not taken.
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
        // The closed container is itself a value. With nothing around it the skip is done;
        // otherwise the loop goes on in its parent, where a comma may follow, so several closing
        // brackets in a row are handled here.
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
    // In an object, the name and its colon are taken here, so the next round of the outer loop
    // always starts at a value.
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

// Called before each element, with first set to true at the start. Element leaves pos_ at the
// value, and End leaves it at the closing bracket, which the caller must step over. A comma is
// required between elements, and one before the closing bracket is refused.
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

// For a caller that wants no further elements: takes the closing bracket, and any other element is
// a fault. Unlike has_next_element, it moves past the bracket itself.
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

// The object counterpart of has_next_element: End leaves the closing brace unread, and Element
// means that the name is decoded and pos_ is past its closing quote. The caller goes on with
// expect_colon. The view in key has the limits given by parse_key.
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

// Only blanks may follow the value, so a text such as "1 2" fails here.
bool TextReader::end_document() {
  return peek_after_blanks() < 0 ? true : fail_peek("trailing characters");
}

// --- typed values ---

bool TextReader::fail_invalid_type(std::string_view wanted) {
  // Returns false in every case. A scalar is read in full so that the message can quote it and the
  // position falls after it; if it is malformed, its own syntax fault is reported instead. Blanks
  // must have been skipped, since peek() looks at the current byte.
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

// max is inclusive, and out is written only on success. With max 255, the text 300 or -5 is an
// invalid value, while 3.0 and -0 are an invalid type because scan_number gives them as floats.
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

// On a value of another type out stays as it was; on a fault inside the string it holds what was
// decoded up to there.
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
    // Set before the rest of the word is checked, so out may change even when the call fails.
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

bool TextReader::parse_any(JsonValue& out) {
  return parse_any_at(out, kDepthLimit);
}

// Each nested level passes on one less. The outermost container gets 128 and the one at level n
// gets 129 - n, so 127 levels are accepted and the 128th is refused. Scalars are not limited.
// After a failure out may hold a partly built value.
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
      // out becomes the array first and items refers to the storage inside it, so elements are
      // built in place and out must not be assigned again during the loop.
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
        // The name was copied into the map before its value is read, because an inner object may
        // overwrite key_. For a repeated name the old value is cleared first; {"a":1,"a":2} ends
        // with 2.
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
      // Also reached for a stray comma or closing bracket where a value should start.
      return fail_peek("expected value");
  }
}

}  // namespace json

Result<JsonValue, JsonError> parse_json(std::string_view text) {
  json::TextReader reader(text);
  JsonValue value;
  // The order matters: end_document runs only when a value was read, so error() reports the first
  // fault. The partly built value is dropped then.
  if (!reader.parse_any(value) || !reader.end_document())
    return reader.error();
  return value;
}

// Words a parsed value as fail_invalid_type words one still in the text, so messages from both
// read alike. Arrays and objects are named without their contents.
std::string describe_found(const JsonValue& value) {
  if (value.is_null())
    return "null";
  if (value.is_bool())
    return value.as_bool() ? "boolean `true`" : "boolean `false`";
  if (value.is_number()) {
    json::Number number;
    if (value.is_unsigned()) {
      // Leaves the kind alone and relies on a new Number being Unsigned.
      number.unsigned_value = value.as_unsigned();
    } else if (value.is_negative()) {
      number.kind = json::Number::Kind::Negative;
      number.negative_value = value.as_negative();
    } else {
      number.kind = json::Number::Kind::Float;
      number.float_value = value.as_float();
    }
    return json::describe_number(number);
  }
  if (value.is_string())
    return json::describe_text(value.as_string());
  if (value.is_array())
    return "sequence";
  return "map";
}

}  // namespace launcher
