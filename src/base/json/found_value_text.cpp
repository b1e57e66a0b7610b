// The texts that describe a found value in the reader's messages.
#include <string>

#include "base/json/reader.hpp"
#include "base/json/text_reader.hpp"
#include "base/text.hpp"

namespace launcher {
namespace json {
namespace {

// Characters that the reader's messages show as \u{…} escapes: controls,
// invisible formatting and separators, private use and combining marks.
bool is_unprintable(std::uint32_t c) {
  struct Range {
    std::uint32_t first, last;
  };
  // The ranges must stay in ascending order without overlap, because the loop below gives up at
  // the first range that starts above the code point. For 0x41 it passes the first range and stops
  // at the second, whose start 0x7F is already larger.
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

std::string describe_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  // The extra ten bytes hold the eight of the opening word, space and quote and the one closing
  // quote. Escapes are longer than what they replace, so the string may still grow.
  out.reserve(text.size() + 10);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const Utf8Sequence sequence = decode_utf8(text.substr(i));
    const std::uint32_t code = sequence.code_point;
    // i moves on before the switch, so each continue below starts at the next code point. The loop
    // ends only if decode_utf8 reports a length of at least one for non-empty text.
    i += sequence.length;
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
      // Six hex digits reach up to 0x10FFFF. Leading zeros are dropped, zeros after the first
      // written digit stay, and shift 0 always writes one: 0x200B gives 200b and 0x7F gives 7f.
      for (int shift = 20; shift >= 0; shift -= 4) {
        const std::uint32_t digit = (code >> shift) & 0xF;
        if (digit != 0 || started || shift == 0) {
          out.push_back(kHex[digit]);
          started = true;
        }
      }
      out.push_back('}');
    } else {
      // Copies the original bytes of the sequence instead of encoding the code point again.
      out.append(text.substr(start, i - start));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace json

std::string describe_found(const JsonValue& value) {
  if (value.is_null())
    return "null";
  if (value.is_bool())
    return value.as_bool() ? "boolean `true`" : "boolean `false`";
  if (value.is_number()) {
    json::Number number;
    if (value.is_unsigned()) {
      // The kind is not set here, so this branch depends on a fresh Number starting out as
      // Unsigned.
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
  // Whatever fails all the tests above is taken to be an object.
  return "map";
}

}  // namespace launcher
