#pragma once
// Full Unicode lower-casing, for names compared the way the system's file
// dialogs and process lists show them. The character tables come from the
// platform's C library; one implementation of them per platform.
#include <string>
#include <string_view>

namespace launcher {

// The simple case mapping of every character, plus İ to "i" and a combining
// dot and Σ to ς at the end of a word.
std::string unicode_lowercase(std::string_view utf8);

// The platform's tables: one character's simple lower-case mapping, and
// whether it has case at all.
char32_t simple_lowercase(char32_t c);
bool is_cased(char32_t c);

}  // namespace launcher
