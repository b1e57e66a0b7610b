#pragma once
// The one reader of every described record, from a text (with the fault's
// position) or from an already parsed JsonValue (text only).
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/json/reader.hpp"
#include "base/json/record.hpp"
#include "base/json/text_reader.hpp"
#include "base/json/value.hpp"

namespace launcher::json {

// The reader's short name of an integer type.
template <typename T>
constexpr std::string_view integer_type_text() {
  static_assert(std::is_unsigned_v<T> && !std::is_same_v<T, bool>);
  if constexpr (sizeof(T) == 1)
    return "u8";
  if constexpr (sizeof(T) == 2)
    return "u16";
  if constexpr (sizeof(T) == 4)
    return "u32";
  return "u64";
}

// ---------------------------------------------------------------- from text

template <typename T>
constexpr std::size_t shortest_text();

template <typename Record, typename Field>
constexpr std::size_t shortest_member_text(const Member<Record, Field>&) {
  return shortest_text<Field>();
}

// The fewest bytes of text a valid value of T can take: "" for a text, 0 for
// a number, null for an absent member. A list of n such values takes at least
// n times this and a comma between each two, which bounds what its text can
// hold. Members that may be left out count nothing.
template <typename T>
constexpr std::size_t shortest_text() {
  if constexpr (std::is_same_v<T, std::string>) {
    return 2;
  } else if constexpr (std::is_same_v<T, bool>) {
    return 4;
  } else if constexpr (std::is_unsigned_v<T>) {
    return 1;
  } else if constexpr (IsOptional<T>::value) {
    return std::min<std::size_t>(4, shortest_text<typename T::value_type>());
  } else if constexpr (IsVector<T>::value) {
    return 2;
  } else {
    static_assert(DescribedRecord<T>, "no reader for this member type");
    std::size_t array = 2;  // the brackets, the elements and their commas
    std::size_t array_elements = 0;
    std::size_t object = 2;  // the braces, the required members and their commas
    std::size_t object_members = 0;
    for_each_member<T>([&](const auto& member, std::size_t) {
      const std::size_t value = shortest_member_text(member);
      const bool may_end_early = member.kind == MemberKind::EmptyList ||
                                 (allows_short_arrays<T>() && member.kind == MemberKind::Defaulted);
      if (!may_end_early) {
        array += value + (array_elements++ > 0 ? 1 : 0);
      }
      if (member.kind == MemberKind::Required) {
        // "name":value
        object += member.name.size() + 3 + value + (object_members++ > 0 ? 1 : 0);
      }
      return true;
    });
    return std::min(array, object);
  }
}

template <typename T>
bool read_text_value(TextReader& in, T& out);

template <DescribedRecord R>
bool read_text_object(TextReader& in, R& out) {
  constexpr std::size_t kCount = member_count<R>();
  std::array<bool, kCount> seen{};
  bool first = true;
  while (true) {
    std::string_view key;
    const Next next = in.next_key(first, key);
    if (next == Next::Failed)
      return false;
    if (next == Next::End)
      break;
    std::size_t index = kCount;
    for_each_member<R>([&](const auto& member, std::size_t i) {
      if (member.name != key)
        return true;
      index = i;
      return false;
    });
    if (index < kCount && seen[index]) {
      // The fault is told where the object would have been closed.
      if (in.peek_after_blanks() == '}')
        in.bump();
      std::string_view name;
      for_each_member<R>([&](const auto& member, std::size_t i) {
        if (i == index)
          name = member.name;
        return i != index;
      });
      return in.fail_here("duplicate field `" + std::string(name) + "`");
    }
    if (!in.expect_colon())
      return false;
    if (index == kCount) {
      if (!in.skip_value())
        return false;
      continue;
    }
    seen[index] = true;
    const bool ok = for_each_member<R>([&](const auto& member, std::size_t i) {
      return i != index || read_text_value(in, out.*(member.field));
    });
    if (!ok)
      return false;
  }
  in.bump();  // the closing brace
  return for_each_member<R>([&](const auto& member, std::size_t i) {
    if (seen[i] || member.kind != MemberKind::Required)
      return true;
    return in.fail_here("missing field `" + std::string(member.name) + "`");
  });
}

template <DescribedRecord R>
bool read_text_array(TextReader& in, R& out) {
  bool first = true;
  const bool complete = for_each_member<R>([&](const auto& member, std::size_t i) {
    const Next next = in.has_next_element(first);
    if (next == Next::Failed)
      return false;
    if (next == Next::Element)
      return read_text_value(in, out.*(member.field));
    if (member.kind == MemberKind::EmptyList)
      return true;
    if (allows_short_arrays<R>() && member.kind == MemberKind::Defaulted)
      return true;
    in.bump();  // the closing bracket
    return in.fail_here("invalid length " + std::to_string(i) + ", expected " +
                        record_type_text<R>() + " with " + std::to_string(member_count<R>()) +
                        " elements");
  });
  return complete && in.end_array();
}

template <typename T>
bool read_text_value(TextReader& in, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    return in.read_string_value(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return in.read_bool_value(out);
  } else if constexpr (std::is_unsigned_v<T>) {
    std::uint64_t value = 0;
    if (!in.read_unsigned(value, std::numeric_limits<T>::max(), integer_type_text<T>())) {
      return false;
    }
    out = static_cast<T>(value);
    return true;
  } else if constexpr (IsOptional<T>::value) {
    if (in.peek_after_blanks() == 'n') {
      in.bump();
      out.reset();
      return in.expect_ident("ull");
    }
    return read_text_value(in, out.emplace());
  } else if constexpr (IsVector<T>::value) {
    const int c = in.peek_after_blanks();
    if (c < 0)
      return in.fail_peek("EOF while parsing a value");
    if (c != '[')
      return in.fail_invalid_type("a sequence");
    in.bump();
    out.clear();
    // A list of records costs far more than its text: a 32 MiB list of the
    // shortest records is two and a half million of them. It is given its
    // room once, counted first, and never grows: a list that grew would hold
    // its old block and one twice as large at once. No more than its text
    // can hold in valid elements is set aside, nor more than it has; one more
    // for the element at which the reading of a list that is not valid stops.
    const auto extent = in.measure_array();
    constexpr std::size_t kShortest = shortest_text<typename T::value_type>();
    out.reserve(std::min(extent.elements + (extent.well_formed ? 0 : 1),
                         (extent.bytes + 1) / (kShortest + 1) + 1));
    bool first = true;
    while (true) {
      const Next next = in.has_next_element(first);
      if (next == Next::Failed)
        return false;
      if (next == Next::End)
        break;
      if (!read_text_value(in, out.emplace_back()))
        return false;
    }
    in.bump();  // the closing bracket
    return true;
  } else {
    static_assert(DescribedRecord<T>, "no reader for this member type");
    const int c = in.peek_after_blanks();
    if (c < 0)
      return in.fail_peek("EOF while parsing a value");
    if (c == '{') {
      in.bump();
      return read_text_object(in, out);
    }
    if (c == '[') {
      in.bump();
      return read_text_array(in, out);
    }
    return in.fail_invalid_type(record_type_text<T>());
  }
}

// One whole document holding one record: the record, then only blanks.
template <DescribedRecord R>
Result<R, JsonError> parse_record_document(std::string_view text) {
  TextReader in(text);
  R record{};
  if (!read_text_value(in, record) || !in.end_document())
    return in.error();
  return record;
}

// ---------------------------------------------------------- from a JsonValue

inline std::string invalid_type_text(const JsonValue& found, std::string_view wanted) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(wanted);
}

// Each returns an empty text on success, else the reader's message.
template <typename T>
std::string read_json_value(const JsonValue& value, T& out);

template <DescribedRecord R>
std::string read_json_object(const JsonValue::Object& object, R& out) {
  constexpr std::size_t kCount = member_count<R>();
  std::array<bool, kCount> seen{};
  std::string error;
  // Members are met in the object's own (key) order; unknown names are ignored.
  for (const auto& entry : object) {
    // Named references, not a structured binding: lambdas may not capture
    // those before clang 16, and the fuzz targets are built with clang.
    const std::string& key = entry.first;
    const JsonValue& item = entry.second;
    for_each_member<R>([&](const auto& member, std::size_t i) {
      if (member.name != key)
        return true;
      seen[i] = true;
      error = read_json_value(item, out.*(member.field));
      return false;
    });
    if (!error.empty())
      return error;
  }
  for_each_member<R>([&](const auto& member, std::size_t i) {
    if (seen[i] || member.kind != MemberKind::Required)
      return true;
    error = "missing field `" + std::string(member.name) + "`";
    return false;
  });
  return error;
}

template <DescribedRecord R>
std::string read_json_array(const JsonValue::Array& items, R& out) {
  std::string error;
  for_each_member<R>([&](const auto& member, std::size_t i) {
    if (i < items.size()) {
      error = read_json_value(items[i], out.*(member.field));
      return error.empty();
    }
    if (member.kind == MemberKind::EmptyList)
      return true;
    if (allows_short_arrays<R>() && member.kind == MemberKind::Defaulted)
      return true;
    error = "invalid length " + std::to_string(i) + ", expected " + record_type_text<R>() +
            " with " + std::to_string(member_count<R>()) + " elements";
    return false;
  });
  if (error.empty() && items.size() > member_count<R>()) {
    error = "invalid length " + std::to_string(items.size()) + ", expected fewer elements in array";
  }
  return error;
}

template <typename T>
std::string read_json_value(const JsonValue& value, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string())
      return invalid_type_text(value, "a string");
    out = value.as_string();
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_bool())
      return invalid_type_text(value, "a boolean");
    out = value.as_bool();
    return {};
  } else if constexpr (std::is_unsigned_v<T>) {
    constexpr std::string_view wanted = integer_type_text<T>();
    if (value.is_negative() ||
        (value.is_unsigned() && value.as_unsigned() > std::numeric_limits<T>::max())) {
      return "invalid value: " + describe_found(value) + ", expected " + std::string(wanted);
    }
    if (!value.is_unsigned())
      return invalid_type_text(value, wanted);
    out = static_cast<T>(value.as_unsigned());
    return {};
  } else if constexpr (IsOptional<T>::value) {
    if (value.is_null()) {
      out.reset();
      return {};
    }
    return read_json_value(value, out.emplace());
  } else if constexpr (IsVector<T>::value) {
    if (!value.is_array())
      return invalid_type_text(value, "a sequence");
    out.clear();
    for (const JsonValue& item : value.as_array()) {
      std::string error = read_json_value(item, out.emplace_back());
      if (!error.empty())
        return error;
    }
    return {};
  } else {
    static_assert(DescribedRecord<T>, "no reader for this member type");
    if (value.is_object())
      return read_json_object(value.as_object(), out);
    if (value.is_array())
      return read_json_array(value.as_array(), out);
    return invalid_type_text(value, record_type_text<T>());
  }
}

}  // namespace launcher::json
