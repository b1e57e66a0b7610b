#include "install/version_keeping.hpp"

#include <algorithm>
#include <limits>

#include "core/paths.hpp"
#include "platform/file_ops.hpp"

namespace launcher {

namespace {

// An optional single sign, then one or more ASCII digits, in the signed 32-bit range.
std::int32_t piece_value(std::string_view piece) {
  std::string_view digits = piece;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty())
    return 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return 0;
  }
  std::int64_t magnitude = 0;
  for (char c : digits) {
    magnitude = magnitude * 10 + (c - '0');
    // Past the range already: the piece counts as 0 however long it goes on.
    if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
      return 0;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

Result<void> write_local_version(const std::filesystem::path& base, const LauncherConfig& config,
                                 const LocalVersion& record) {
  // Written beside the old file and renamed over it: a crash or a full disk
  // midway must never leave a shortened record that every later read rejects.
  return platform::replace_file(version_file(base, config), local_version_file_text(record),
                                claims_dir(base));
}

std::string format_unix_time(std::chrono::system_clock::time_point when) {
  const auto elapsed = when.time_since_epoch();
  if (elapsed < decltype(elapsed)::zero())
    return "0";
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

std::string format_unix_now() {
  return format_unix_time(std::chrono::system_clock::now());
}

std::optional<std::int32_t> next_version_part(std::string_view version, std::size_t& position) {
  if (position > version.size())
    return std::nullopt;
  std::size_t end = version.find('.', position);
  if (end == std::string_view::npos)
    end = version.size();
  const std::int32_t value = piece_value(version.substr(position, end - position));
  position = end + 1;
  return value;
}

std::vector<std::int32_t> version_parts(std::string_view version) {
  std::vector<std::int32_t> parts;
  std::size_t position = 0;
  while (auto part = next_version_part(version, position))
    parts.push_back(*part);
  return parts;
}

std::int32_t compare_versions(std::string_view first, std::string_view second) {
  const std::vector<std::int32_t> a = version_parts(first);
  const std::vector<std::int32_t> b = version_parts(second);
  const std::size_t length = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < length; ++i) {
    const std::int64_t left = i < a.size() ? a[i] : 0;
    const std::int64_t right = i < b.size() ? b[i] : 0;
    if (left == right)
      continue;
    const std::int64_t difference = left - right;
    if (difference > std::numeric_limits<std::int32_t>::max())
      return 1;
    if (difference < std::numeric_limits<std::int32_t>::min())
      return -1;
    return static_cast<std::int32_t>(difference);
  }
  return 0;
}

}  // namespace launcher
