#pragma once
// JSON text output. Strings escape '"', '\\', \b \t \n \f \r, other controls
// below 0x20 as \u00xx (lower-case hex); every other byte is written unchanged.
#include <string>
#include <string_view>

#include "base/json/value.hpp"

namespace launcher::json {

void append_quoted(std::string& out, std::string_view text);
std::string quote(std::string_view text);

// No blanks anywhere.
std::string to_compact(const JsonValue& value);
// Two-space indent, "key": value, no line feed after the last closing bracket.
// Empty arrays and objects are written "[]" and "{}".
std::string to_pretty(const JsonValue& value);

}  // namespace launcher::json
