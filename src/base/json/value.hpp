#pragma once
// A JSON document of any shape (the content feeds). Objects keep their members
// ordered by key in ascending byte order, which is also how they are written.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace launcher {

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = std::map<std::string, JsonValue>;  // std::string orders by unsigned bytes

  JsonValue() = default;  // null
  JsonValue(std::nullptr_t) {}
  JsonValue(bool value) : data_(value) {}
  JsonValue(std::uint64_t value) : data_(value) {}
  JsonValue(std::int64_t value);  // non-negative values are kept as unsigned
  JsonValue(int value) : JsonValue(static_cast<std::int64_t>(value)) {}
  JsonValue(double value) : data_(value) {}
  JsonValue(std::string value) : data_(std::move(value)) {}
  JsonValue(const char* value) : data_(std::string(value)) {}
  JsonValue(Array value) : data_(std::move(value)) {}
  JsonValue(Object value) : data_(std::move(value)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data_); }
  bool is_bool() const { return std::holds_alternative<bool>(data_); }
  bool is_unsigned() const { return std::holds_alternative<std::uint64_t>(data_); }
  bool is_negative() const { return std::holds_alternative<std::int64_t>(data_); }
  bool is_integer() const { return is_unsigned() || is_negative(); }
  bool is_float() const { return std::holds_alternative<double>(data_); }
  bool is_number() const { return is_integer() || is_float(); }
  bool is_string() const { return std::holds_alternative<std::string>(data_); }
  bool is_array() const { return std::holds_alternative<Array>(data_); }
  bool is_object() const { return std::holds_alternative<Object>(data_); }

  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_negative() const { return std::get<std::int64_t>(data_); }
  double as_float() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // The member named key of an object, or nullptr (also when this is no object).
  const JsonValue* find(const std::string& key) const;

  bool operator==(const JsonValue&) const = default;

 private:
  // Negative integers only in int64_t; non-negative integers only in uint64_t.
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_;
};

}  // namespace launcher
