#include <windows.h>

#include "base/text.hpp"
#include "platform/unicode_case.hpp"

namespace launcher {

// The system's tables cover the Basic Multilingual Plane; characters beyond it
// are left as they are and count as uncased.
char32_t simple_lowercase(char32_t c) {
  if (c < 0x80)
    return static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
  if (c > 0xFFFF)
    return c;
  wchar_t w = static_cast<wchar_t>(c);
  ::CharLowerBuffW(&w, 1);
  return static_cast<char32_t>(w);
}

bool is_cased(char32_t c) {
  if (c < 0x80)
    return is_ascii_letter(static_cast<char>(c));
  if (c > 0xFFFF)
    return false;
  const auto w = static_cast<wchar_t>(c);
  return ::IsCharLowerW(w) || ::IsCharUpperW(w) || simple_lowercase(c) != c;
}

}  // namespace launcher
