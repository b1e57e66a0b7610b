#include <locale.h>

#include <cwctype>

#include "platform/unicode_case.hpp"

namespace launcher::platform {
namespace {

locale_t utf8_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

char32_t system_simple_lowercase(char32_t c) {
  const locale_t locale = utf8_locale();
  if (locale == static_cast<locale_t>(0))
    return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

bool system_is_cased(char32_t c) {
  const locale_t locale = utf8_locale();
  if (locale == static_cast<locale_t>(0))
    return false;
  const auto w = static_cast<wint_t>(c);
  return iswlower_l(w, locale) || iswupper_l(w, locale) || towlower_l(w, locale) != w ||
         towupper_l(w, locale) != w;
}

}  // namespace launcher::platform
