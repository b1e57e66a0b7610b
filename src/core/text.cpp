#include "core/text.hpp"

#include "platform/unicode_case.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace launcher {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes consumed; for an invalid sequence, the maximal invalid prefix
  bool valid;
};

// Decodes one UTF-8 sequence at the start of bytes (non-empty). An invalid
// sequence consumes its maximal subpart, as the Unicode standard recommends for
// replacement, so "\xE2\x82" followed by "A" gives one U+FFFD then "A".
Decoded decode_one(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80)
    return {lead, 1, true};
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size())
      return {0xFFFD, i, false};
    const unsigned char next = byte(i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi)
      return {0xFFFD, i, false};
    value = (value << 6) | (next & 0x3Fu);
  }
  return {value, length, true};
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

char32_t simple_lowercase(char32_t c) {
  if (c < 0x80)
    return static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
  return native::simple_lowercase(c);
}

bool is_cased(char32_t c) {
  if (c < 0x80)
    return is_ascii_letter(static_cast<char>(c));
  return native::is_cased(c);
}

// Characters that do not break a word for the final-sigma rule: apostrophes,
// word-inner punctuation, modifier letters, combining marks and invisible
// format characters. The ranges cover the Latin, Greek and Cyrillic blocks and
// the general combining and punctuation blocks.
bool is_case_ignorable(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x27, 0x27},     {0x2E, 0x2E},     {0x3A, 0x3A},     {0x5E, 0x5E},     {0x60, 0x60},
      {0xA8, 0xA8},     {0xAD, 0xAD},     {0xAF, 0xAF},     {0xB4, 0xB4},     {0xB7, 0xB8},
      {0x2B0, 0x36F},   {0x374, 0x375},   {0x37A, 0x37A},   {0x384, 0x385},   {0x387, 0x387},
      {0x483, 0x489},   {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2018, 0x2019},
      {0x2024, 0x2024}, {0x2027, 0x2027}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF},
      {0xFE00, 0xFE0F}, {0xFE13, 0xFE13}, {0xFE20, 0xFE2F}, {0xFE52, 0xFE52}, {0xFE55, 0xFE55},
      {0xFEFF, 0xFEFF}, {0xFF07, 0xFF07}, {0xFF0E, 0xFF0E}, {0xFF1A, 0xFF1A}, {0xFF3E, 0xFF3E},
      {0xFF40, 0xFF40},
  };
  for (const auto& [first, last] : kRanges) {
    if (c >= first && c <= last)
      return true;
  }
  return false;
}

// Σ at index is final when a cased letter comes before it and none after it,
// case-ignorable characters being skipped on both sides.
bool is_final_sigma(const std::vector<char32_t>& text, std::size_t index) {
  std::size_t before = index;
  while (before > 0 && is_case_ignorable(text[before - 1]))
    --before;
  if (before == 0 || !is_cased(text[before - 1]))
    return false;
  std::size_t after = index + 1;
  while (after < text.size() && is_case_ignorable(text[after]))
    ++after;
  return after == text.size() || !is_cased(text[after]);
}

}  // namespace

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i]))
      return false;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Decoded d = decode_one(bytes);
    if (!d.valid)
      return false;
    bytes.remove_prefix(d.length);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Decoded d = decode_one(bytes);
    if (d.valid) {
      out.append(bytes.substr(0, d.length));
    } else {
      append_utf8(out, 0xFFFD);
    }
    bytes.remove_prefix(d.length);
  }
  return out;
}

std::string unicode_lowercase(std::string_view utf8) {
  std::vector<char32_t> text;
  while (!utf8.empty()) {
    const Decoded d = decode_one(utf8);
    text.push_back(d.code_point);
    utf8.remove_prefix(d.length);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    // The two lower-case mappings that are not one character for one (the
    // language-independent entries of the special casing rules).
    if (c == 0x130) {  // İ: i followed by a combining dot above
      out.push_back('i');
      append_utf8(out, 0x307);
    } else if (c == 0x3A3) {  // Σ: final form at the end of a word
      append_utf8(out, is_final_sigma(text, i) ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, simple_lowercase(c));
    }
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view utf8) {
  while (!utf8.empty()) {
    const Decoded d = decode_one(utf8);
    if (!d.valid || !is_unicode_whitespace(d.code_point))
      break;
    utf8.remove_prefix(d.length);
  }
  // Scan backwards to the start of the last sequence.
  while (!utf8.empty()) {
    std::size_t start = utf8.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80 &&
           utf8.size() - start < 4) {
      --start;
    }
    const Decoded d = decode_one(utf8.substr(start));
    if (!d.valid || start + d.length != utf8.size() || !is_unicode_whitespace(d.code_point))
      break;
    utf8.remove_suffix(utf8.size() - start);
  }
  return utf8;
}

}  // namespace launcher
