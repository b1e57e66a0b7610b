#include "core/json/reader.hpp"

namespace launcher {

std::string JsonError::text() const {
  if (!has_position)
    return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Result<JsonValue, JsonError> parse_json(std::string_view) {
  return JsonError{"not implemented", 1, 0, true};
}

std::string describe_found(const JsonValue&) {
  return "value";
}

}  // namespace launcher
