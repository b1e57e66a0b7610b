#include "core/json/writer.hpp"

#include <charconv>
#include <cmath>

namespace launcher::json {

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(kHex[(static_cast<unsigned char>(c) >> 4) & 0xF]);
          out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::string quote(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

namespace {

void append_value(std::string& out, const JsonValue& value, int indent, bool pretty) {
  if (value.is_null()) {
    out += "null";
  } else if (value.is_bool()) {
    out += value.as_bool() ? "true" : "false";
  } else if (value.is_unsigned()) {
    out += std::to_string(value.as_unsigned());
  } else if (value.is_negative()) {
    out += std::to_string(value.as_negative());
  } else if (value.is_float()) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value.as_float());
    out.append(buffer, r.ptr);
  } else if (value.is_string()) {
    append_quoted(out, value.as_string());
  } else if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : value.as_array()) {
      if (!first)
        out.push_back(',');
      first = false;
      append_value(out, item, indent + 1, pretty);
    }
    out.push_back(']');
  } else {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, item] : value.as_object()) {
      if (!first)
        out.push_back(',');
      first = false;
      append_quoted(out, key);
      out.push_back(':');
      append_value(out, item, indent + 1, pretty);
    }
    out.push_back('}');
  }
}

}  // namespace

std::string to_compact(const JsonValue& value) {
  std::string out;
  append_value(out, value, 0, false);
  return out;
}

std::string to_pretty(const JsonValue& value) {
  std::string out;
  append_value(out, value, 0, true);
  return out;
}

}  // namespace launcher::json
