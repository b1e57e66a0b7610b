#include "platform/unicode_case.hpp"

#include <utility>
#include <vector>

#include "base/text.hpp"

namespace launcher::platform {
namespace {

// ASCII needs no tables.
char32_t simple_lowercase(char32_t c) {
  if (c < 0x80)
    return static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
  return system_simple_lowercase(c);
}

bool is_cased(char32_t c) {
  if (c < 0x80)
    return is_ascii_letter(static_cast<char>(c));
  return system_is_cased(c);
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

std::string unicode_lowercase(std::string_view utf8) {
  std::vector<char32_t> text;
  while (!utf8.empty()) {
    const Utf8Sequence d = decode_utf8(utf8);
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

}  // namespace launcher::platform
