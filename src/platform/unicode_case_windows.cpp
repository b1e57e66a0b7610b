#include <windows.h>

#include <string>

#include "platform/unicode_case.hpp"

namespace launcher::platform {
namespace {

std::wstring utf16_of(char32_t c) {
  if (c < 0x10000)
    return std::wstring(1, static_cast<wchar_t>(c));
  const char32_t offset = c - 0x10000;
  return {static_cast<wchar_t>(0xD800 + (offset >> 10)),
          static_cast<wchar_t>(0xDC00 + (offset & 0x3FF))};
}

// The character mapped by the invariant locale's tables; itself when the
// mapping is not one character.
char32_t mapped(char32_t c, DWORD flags) {
  const std::wstring in = utf16_of(c);
  wchar_t out[4] = {};
  const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, flags, in.data(),
                                     static_cast<int>(in.size()), out, 4, nullptr, nullptr, 0);
  if (length == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF))
    return out[0];
  if (length == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF)
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
  return c;
}

}  // namespace

char32_t system_simple_lowercase(char32_t c) {
  return mapped(c, LCMAP_LOWERCASE);
}

bool system_is_cased(char32_t c) {
  if (mapped(c, LCMAP_LOWERCASE) != c || mapped(c, LCMAP_UPPERCASE) != c)
    return true;
  if (c >= 0x10000)
    return false;
  const wchar_t unit = static_cast<wchar_t>(c);
  WORD type = 0;
  return ::GetStringTypeW(CT_CTYPE1, &unit, 1, &type) && (type & (C1_LOWER | C1_UPPER)) != 0;
}

}  // namespace launcher::platform
