#pragma once
// The one strict JSON reader of the launcher. Its error texts and positions are
// part of what the page shows, so they are fixed to the byte.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "base/result.hpp"

namespace launcher {

struct JsonError {
  std::string message;  // "missing field `url`", "trailing characters", …
  std::size_t line = 0;
  std::size_t column = 0;
  bool has_position = false;

  // "{message} at line {line} column {column}", or the message alone.
  std::string text() const;
  bool operator==(const JsonError&) const = default;
};

// Reads one whole document (value, then only whitespace) of any shape. A name
// given twice in an object keeps its last value; arrays and objects nested more
// than 127 levels deep are refused with "recursion limit exceeded".
Result<JsonValue, JsonError> parse_json(std::string_view text);

// How the reader names a value it did not want: "null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const JsonValue& value);

// Wraps a reader error as LauncherError::Json ("Erro JSON: …").
inline LauncherError to_launcher_error(const JsonError& error) {
  return LauncherError::json(error.text());
}

}  // namespace launcher
