// Patch versions come from the server's manifest; the order decides which
// patches get installed. Checked against the rule written out with 64-bit
// arithmetic and against the order's own laws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "install/version_keeping.hpp"

namespace {

void check(bool condition) {
  if (!condition)
    std::abort();
}

std::int64_t piece(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty())
    return 0;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return 0;
    if (value <= (std::int64_t{1} << 40))
      value = value * 10 + (c - '0');
  }
  if (negative)
    value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return 0;
  return value;
}

std::vector<std::int64_t> parts(std::string_view text) {
  std::vector<std::int64_t> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    out.push_back(piece(text.substr(start, dot == std::string_view::npos ? dot : dot - start)));
    if (dot == std::string_view::npos)
      return out;
    start = dot + 1;
  }
}

std::int64_t expected(std::string_view a, std::string_view b) {
  const auto left = parts(a);
  const auto right = parts(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::int64_t x = i < left.size() ? left[i] : 0;
    const std::int64_t y = i < right.size() ? right[i] : 0;
    if (x != y) {
      const std::int64_t difference = x - y;
      if (difference > std::numeric_limits<std::int32_t>::max())
        return 1;
      if (difference < std::numeric_limits<std::int32_t>::min())
        return -1;
      return difference;
    }
  }
  return 0;
}

int sign(std::int64_t value) {
  return (value > 0) - (value < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two versions separated by the first NUL (the second empty without one).
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view a = input.substr(0, split);
  const std::string_view b =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const std::int32_t ab = launcher::compare_versions(a, b);
  check(ab == expected(a, b));
  check(sign(launcher::compare_versions(b, a)) == -sign(ab));
  check(launcher::compare_versions(a, a) == 0);
  const auto split_parts = launcher::version_parts(a);
  check(!split_parts.empty());
  check(split_parts.size() == parts(a).size());
  return 0;
}
