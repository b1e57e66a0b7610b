#include "shell/operation_arguments.hpp"

#include <cstdint>

namespace launcher::shell {

std::optional<std::int64_t> integer_arg(const JsonValue& args, const char* key) {
  const JsonValue* value = args.find(key);
  if (value == nullptr)
    return std::nullopt;
  if (value->is_negative())
    return value->as_negative();
  if (value->is_unsigned() && value->as_unsigned() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(value->as_unsigned());
  }
  return std::nullopt;
}

const std::string* string_arg(const JsonValue& args, const char* key) {
  const JsonValue* value = args.find(key);
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

}  // namespace launcher::shell
