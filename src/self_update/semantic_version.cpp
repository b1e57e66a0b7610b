#include "self_update/semantic_version.hpp"

#include <algorithm>
#include <charconv>

namespace launcher {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c))
      return false;
  }
  return true;
}

// A numeric part: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0'))
    return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos)
      return parts;
    start = dot + 1;
  }
}

bool valid_identifiers(const std::vector<std::string_view>& identifiers, bool numeric_rules) {
  for (std::string_view identifier : identifiers) {
    if (identifier.empty())
      return false;
    for (char c : identifier) {
      if (!is_identifier_char(c))
        return false;
    }
    if (numeric_rules && all_digits(identifier) && identifier.size() > 1 &&
        identifier.front() == '0') {
      return false;
    }
  }
  return true;
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    // Without leading zeros, a longer number is a larger one.
    if (a.size() != b.size())
      return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::string_view core = text;
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(split_dots(core.substr(plus + 1)), false))
      return std::nullopt;
    core = core.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  const auto numbers = split_dots(core);
  if (numbers.size() != 3)
    return std::nullopt;
  SemanticVersion version;
  auto major = parse_number(numbers[0]);
  auto minor = parse_number(numbers[1]);
  auto patch = parse_number(numbers[2]);
  if (!major || !minor || !patch)
    return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  if (has_pre) {
    const auto identifiers = split_dots(pre);
    if (!valid_identifiers(identifiers, true))
      return std::nullopt;
    for (std::string_view identifier : identifiers)
      version.pre_release.emplace_back(identifier);
  }
  return version;
}

std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto order = a.major <=> b.major; order != 0)
    return order;
  if (auto order = a.minor <=> b.minor; order != 0)
    return order;
  if (auto order = a.patch <=> b.patch; order != 0)
    return order;
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();
  const std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0)
      return order;
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace launcher
