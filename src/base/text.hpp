#pragma once
// Small text rules shared by several modules: ASCII-only case folding (names on
// disk and process names compare that way), UTF-8 decoding and encoding, lossy
// UTF-8 and Unicode trimming. Full Unicode lower-casing needs the platform's
// tables: platform/unicode_case.hpp.
#include <cstddef>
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

// One UTF-8 sequence at the start of a text.
struct Utf8Sequence {
  char32_t code_point;  // U+FFFD for an invalid sequence
  std::size_t length;   // bytes consumed; for an invalid sequence, its maximal invalid prefix
  bool valid;
};

// Decodes the sequence at the start of bytes (non-empty). An invalid sequence
// consumes its maximal subpart, as the Unicode standard recommends for
// replacement, so "\xE2\x82" followed by "A" gives one U+FFFD then "A".
Utf8Sequence decode_utf8(std::string_view bytes);

// Valid UTF-8 stays as it is; each maximal invalid subsequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Removes Unicode white space (White_Space property) from both ends.
std::string_view trim_unicode_whitespace(std::string_view utf8);

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, char32_t code_point);

// A text as a message shows it: whole up to kMessageExcerptBytes, else its
// first 192 and last 64 bytes with "[...]" between, never splitting a UTF-8
// sequence. A name tens of thousands of folders deep stays readable and
// recognisable by both ends.
inline constexpr std::size_t kMessageExcerptBytes = 320;
std::string message_excerpt(std::string_view text);

}  // namespace launcher
