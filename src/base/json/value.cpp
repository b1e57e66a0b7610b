#include "base/json/value.hpp"

namespace launcher {

JsonValue::JsonValue(std::int64_t value) {
  if (value >= 0) {
    data_ = static_cast<std::uint64_t>(value);
  } else {
    data_ = value;
  }
}

const JsonValue* JsonValue::find(const std::string& key) const {
  const auto* object = std::get_if<Object>(&data_);
  if (object == nullptr)
    return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

}  // namespace launcher
