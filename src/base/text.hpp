#pragma once
// Small text rules shared by several modules: ASCII-only case folding (names on
// disk and process names compare that way), lossy UTF-8 and Unicode trimming.
#include <string>
#include <string_view>

namespace launcher {

inline bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Same length and same bytes once A-Z are folded to a-z; other bytes must match.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);

// Valid UTF-8 stays as it is; each maximal invalid subsequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Full Unicode lower-casing: the simple case mapping of every character, plus
// İ to "i" and a combining dot and Σ to ς at the end of a word.
std::string unicode_lowercase(std::string_view utf8);

// Removes Unicode white space (White_Space property) from both ends.
std::string_view trim_unicode_whitespace(std::string_view utf8);

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace launcher
