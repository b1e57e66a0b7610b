#pragma once
// Launcher versions as the update description publishes them: semantic
// versions, "MAJOR.MINOR.PATCH", optionally "-pre.release" and "+build".
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  // Build metadata takes no part in the order and is not kept.
};

// Nothing when the text is not a semantic version (leading zeros, empty
// identifiers, stray characters, numbers beyond 64 bits).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: numbers first; a pre-release sorts before its release; its
// identifiers compare numerically when both are numbers, a number sorts
// before a word, words compare by ASCII, and a shorter list sorts first when
// all shared identifiers are equal.
std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace launcher
