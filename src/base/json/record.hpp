#pragma once
// How a record is described once for its reader and its writers: its name and
// its members in declaration order, each with its JSON name, its field and its
// kind. A record type T is described by a specialisation of RecordShape<T>:
//
//   template <> struct RecordShape<RepairIndexRef> {
//     static constexpr std::string_view name = "RepairIndexRef";
//     static constexpr auto members = std::make_tuple(
//         required("url", &RepairIndexRef::url), optional("sha256", &RepairIndexRef::sha256));
//   };
//
// A shape may also say `static constexpr bool short_arrays = true;` when its
// array form may end early, the missing members keeping their defaults.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace launcher::json {

enum class MemberKind {
  Required,   // must be given
  Optional,   // may be left out or null: absent
  EmptyList,  // may be left out: the empty list
  Defaulted,  // may be left out: keeps the record's default value
};

template <typename Record, typename Field>
struct Member {
  std::string_view name;
  Field Record::*field;
  MemberKind kind;
};

template <typename Record, typename Field>
constexpr Member<Record, Field> required(std::string_view name, Field Record::*field) {
  return {name, field, MemberKind::Required};
}
template <typename Record, typename Field>
constexpr Member<Record, std::optional<Field>> optional(std::string_view name,
                                                        std::optional<Field> Record::*field) {
  return {name, field, MemberKind::Optional};
}
template <typename Record, typename Field>
constexpr Member<Record, std::vector<Field>> empty_list(std::string_view name,
                                                        std::vector<Field> Record::*field) {
  return {name, field, MemberKind::EmptyList};
}
template <typename Record, typename Field>
constexpr Member<Record, Field> defaulted(std::string_view name, Field Record::*field) {
  return {name, field, MemberKind::Defaulted};
}

template <typename Record>
struct RecordShape;

template <typename T>
concept DescribedRecord = requires {
  RecordShape<T>::name;
  RecordShape<T>::members;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <DescribedRecord R>
constexpr std::size_t member_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(RecordShape<R>::members)>>;
}

template <DescribedRecord R>
constexpr bool allows_short_arrays() {
  if constexpr (requires { RecordShape<R>::short_arrays; }) {
    return RecordShape<R>::short_arrays;
  } else {
    return false;
  }
}

// Calls f(member, index) for each member in declaration order while f returns true.
template <DescribedRecord R, typename F>
constexpr bool for_each_member(F&& f) {
  return std::apply(
      [&](const auto&... members) {
        std::size_t index = 0;
        return (f(members, index++) && ...);
      },
      RecordShape<R>::members);
}

// "struct PackageRef", the record's name in the reader's messages.
template <DescribedRecord R>
std::string record_type_text() {
  return "struct " + std::string(RecordShape<R>::name);
}

}  // namespace launcher::json
