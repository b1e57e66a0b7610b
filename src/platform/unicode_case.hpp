#pragma once
// The system's Unicode case tables, one character at a time.
namespace launcher::native {

// The simple (one-to-one) lowercase mapping; the character itself when it has none.
char32_t simple_lowercase(char32_t c);
// Whether the character has a case: a lowercase or uppercase letter, or one
// that some case mapping changes.
bool is_cased(char32_t c);

}  // namespace launcher::native
