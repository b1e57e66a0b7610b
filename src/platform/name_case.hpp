#pragma once
// How Windows' file systems compare the letters of names: each UTF-16 unit is
// upcased with the system's table of case pairs, whatever the language, and
// characters beyond the first plane are compared as they are. "ä" and "Ä"
// name one file; "ı" and "I", "ſ" and "S", "ς" and "Σ" name two.
namespace launcher::platform {

// The character as those file systems upcase it to compare names: the same
// table on every system, so that a package is planned alike everywhere.
char32_t name_upcase(char32_t c);

}  // namespace launcher::platform
