#pragma once
// The one writer of every described record: compact (no blanks) or pretty
// (two-space indent, "name": value, no line feed after the last brace).
#include <charconv>
#include <string>

#include "base/json/record.hpp"
#include "base/json/writer.hpp"

namespace launcher::json {

inline constexpr int kCompact = -1;

template <typename T>
void append_record_value(std::string& out, const T& value, int indent);

inline void append_line_break(std::string& out, int indent) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent), ' ');
}

template <typename T>
void append_record_value(std::string& out, const T& value, int indent) {
  if constexpr (std::is_same_v<T, std::string>) {
    append_quoted(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_unsigned_v<T>) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      append_record_value(out, *value, indent);
    } else {
      out += "null";
    }
  } else if constexpr (IsVector<T>::value) {
    if (value.empty()) {
      out += "[]";
      return;
    }
    const int inner = indent == kCompact ? kCompact : indent + 2;
    out.push_back('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0)
        out.push_back(',');
      if (inner != kCompact)
        append_line_break(out, inner);
      append_record_value(out, value[i], inner);
    }
    if (inner != kCompact)
      append_line_break(out, indent);
    out.push_back(']');
  } else {
    static_assert(DescribedRecord<T>, "no writer for this member type");
    const int inner = indent == kCompact ? kCompact : indent + 2;
    out.push_back('{');
    for_each_member<T>([&](const auto& member, std::size_t i) {
      if (i > 0)
        out.push_back(',');
      if (inner != kCompact)
        append_line_break(out, inner);
      append_quoted(out, member.name);
      out += inner == kCompact ? ":" : ": ";
      append_record_value(out, value.*(member.field), inner);
      return true;
    });
    if (inner != kCompact)
      append_line_break(out, indent);
    out.push_back('}');
  }
}

template <DescribedRecord R>
std::string record_compact_text(const R& record) {
  std::string out;
  out.reserve(128);
  append_record_value(out, record, kCompact);
  return out;
}

template <DescribedRecord R>
std::string record_pretty_text(const R& record) {
  std::string out;
  out.reserve(128);
  append_record_value(out, record, 0);
  return out;
}

}  // namespace launcher::json
