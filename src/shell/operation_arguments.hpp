#pragma once
// The arguments of the shell's own operations. Unlike a launcher command's,
// an operation reads what it can and decides itself what a missing one means.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json/value.hpp"

namespace launcher::shell {

// An integer that fits in 64 bits signed, or nothing.
std::optional<std::int64_t> integer_arg(const JsonValue& args, const char* key);

// A text, or nothing.
const std::string* string_arg(const JsonValue& args, const char* key);

}  // namespace launcher::shell
