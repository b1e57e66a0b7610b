#pragma once
// Errors are values: every fallible operation returns a Result, and TRY passes
// a failure up to the caller so that a body reads as the list of its steps.
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.hpp"

namespace launcher {

template <typename T, typename E = LauncherError>
class [[nodiscard]] Result {
  // With one type for both, a returned value would silently become an error.
  static_assert(!std::is_same_v<std::remove_cvref_t<T>, std::remove_cvref_t<E>>,
                "a Result needs distinct value and error types");

 public:
  using ValueType = T;
  using ErrorType = E;

  template <typename U = T>
  requires std::is_constructible_v<T, U&&> &&(!std::is_same_v<std::remove_cvref_t<U>, E>)&&(
      !std::is_same_v<std::remove_cvref_t<U>, Result>)Result(U&& value)
      : storage_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(E error) : storage_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return storage_.index() == 0; }
  bool is_error() const { return storage_.index() == 1; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(storage_); }
  const T& value() const& { return std::get<0>(storage_); }
  T release_value() { return std::move(std::get<0>(storage_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

  const E& error() const { return std::get<1>(storage_); }
  E release_error() { return std::move(std::get<1>(storage_)); }

 private:
  std::variant<T, E> storage_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using ValueType = void;
  using ErrorType = E;

  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  bool is_error() const { return failed_; }
  explicit operator bool() const { return has_value(); }
  void release_value() {}
  const E& error() const { return error_; }
  E release_error() { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace launcher

// Evaluates a Result; on failure returns its error from the enclosing function,
// otherwise yields the value. (A GNU statement expression: GCC and Clang.)
#define TRY(expression)                   \
  ({                                      \
    auto&& _try_result = (expression);    \
    if (_try_result.is_error())           \
      return _try_result.release_error(); \
    _try_result.release_value();          \
  })
