#pragma once
// JSON text output. Strings escape '"', '\\', \b \t \n \f \r, other controls
// below 0x20 as \u00xx (lower-case hex); every other byte is written unchanged.
#include <functional>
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

// Takes one piece of text; false stops the writing.
using TextPieces = std::function<bool(std::string_view)>;
// The text of to_pretty handed to write in pieces of about 64 KiB, in order,
// as it is formatted: a document whose indentation makes it large is never
// held whole. False when write refused a piece (nothing more is written).
bool write_pretty(const JsonValue& value, const TextPieces& write);

}  // namespace launcher::json
