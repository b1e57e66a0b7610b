#include "base/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/json/text_reader.hpp"

namespace launcher::json {

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\')
      continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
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
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::string quote(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

namespace {

// The shortest digits that read back to the value, and the place of the
// decimal point: value = 0.DIGITS × 10^point. The sign is not included.
struct Decimal {
  std::string digits;
  int point = 0;
};

Decimal shortest_decimal(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  Decimal decimal;
  const std::size_t e = text.find('e');
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.')
      decimal.digits.push_back(text[i]);
  }
  decimal.point = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  return decimal;
}

}  // namespace

void append_float_plain(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    return;
  }
  if (std::signbit(value))
    out.push_back('-');
  const Decimal d = shortest_decimal(value);
  const int count = static_cast<int>(d.digits.size());
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= count) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - count), '0');
    out += ".0";
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(d.point));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(d.point));
  }
}

void append_float_json(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value))
    out.push_back('-');
  if (value == 0.0) {
    out += "0.0";
    return;
  }
  const Decimal d = shortest_decimal(value);
  const int count = static_cast<int>(d.digits.size());
  const int point = d.point;
  if (point >= count && point <= 16) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out.append(d.digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else {
    out.push_back(d.digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(d.digits, 1);
    }
    out.push_back('e');
    out += std::to_string(point - 1);
  }
}

namespace {

// Writes values into out; with a drain, hands out on whenever it has grown
// past a piece's size at a line break, so that pretty text is never held
// whole. Compact text has no line breaks and is built whole.
class ValueWriter {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;

  ValueWriter(std::string& out, const TextPieces* drain) : out_(out), drain_(drain) {}

  // indent < 0 writes compact text. False once the drain refused a piece.
  bool value(const JsonValue& value, int indent) {
    char buffer[24];
    if (value.is_null()) {
      out_ += "null";
    } else if (value.is_bool()) {
      out_ += value.as_bool() ? "true" : "false";
    } else if (value.is_unsigned()) {
      out_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value.as_unsigned()).ptr);
    } else if (value.is_negative()) {
      out_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value.as_negative()).ptr);
    } else if (value.is_float()) {
      append_float_json(out_, value.as_float());
    } else if (value.is_string()) {
      append_quoted(out_, value.as_string());
    } else if (value.is_array()) {
      return array(value.as_array(), indent);
    } else {
      return object(value.as_object(), indent);
    }
    return true;
  }

  // Hands on what is left; false when the drain refuses it.
  bool finish() {
    if (drain_ == nullptr || out_.empty())
      return true;
    const bool taken = (*drain_)(out_);
    out_.clear();
    return taken;
  }

 private:
  bool line_break(int indent) {
    if (drain_ != nullptr && out_.size() >= kPiece && !finish())
      return false;
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(indent), ' ');
    return true;
  }

  bool array(const JsonValue::Array& items, int indent) {
    if (items.empty()) {
      out_ += "[]";
      return true;
    }
    const int inner = indent < 0 ? indent : indent + 2;
    out_.push_back('[');
    bool first = true;
    for (const JsonValue& item : items) {
      if (!first)
        out_.push_back(',');
      first = false;
      if (inner >= 0 && !line_break(inner))
        return false;
      if (!value(item, inner))
        return false;
    }
    if (inner >= 0 && !line_break(indent))
      return false;
    out_.push_back(']');
    return true;
  }

  bool object(const JsonValue::Object& members, int indent) {
    if (members.empty()) {
      out_ += "{}";
      return true;
    }
    const int inner = indent < 0 ? indent : indent + 2;
    out_.push_back('{');
    bool first = true;
    for (const auto& [key, item] : members) {
      if (!first)
        out_.push_back(',');
      first = false;
      if (inner >= 0 && !line_break(inner))
        return false;
      append_quoted(out_, key);
      out_ += inner >= 0 ? ": " : ":";
      if (!value(item, inner))
        return false;
    }
    if (inner >= 0 && !line_break(indent))
      return false;
    out_.push_back('}');
    return true;
  }

  std::string& out_;
  const TextPieces* drain_;
};

}  // namespace

std::string to_compact(const JsonValue& value) {
  std::string out;
  ValueWriter(out, nullptr).value(value, -1);
  return out;
}

std::string to_pretty(const JsonValue& value) {
  std::string out;
  ValueWriter(out, nullptr).value(value, 0);
  return out;
}

bool write_pretty(const JsonValue& value, const TextPieces& write) {
  std::string piece;
  ValueWriter writer(piece, &write);
  return writer.value(value, 0) && writer.finish();
}

}  // namespace launcher::json
