#pragma once
// Full Unicode lower-casing, for names compared the way the system's file
// dialogs and process lists show them, on the system's case tables.
#include <string>
#include <string_view>

namespace launcher::platform {

// The simple case mapping of every character, plus İ to "i" and a combining
// dot and Σ to ς at the end of a word.
std::string unicode_lowercase(std::string_view utf8);

// The system's Unicode case tables, one character at a time; one
// implementation per platform.
// The simple (one-to-one) lowercase mapping; the character itself when it has none.
char32_t system_simple_lowercase(char32_t c);
// Whether the character has a case: a lowercase or uppercase letter, or one
// that some case mapping changes.
bool system_is_cased(char32_t c);

}  // namespace launcher::platform
