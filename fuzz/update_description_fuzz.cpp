// The launcher's update description comes from the server and decides which
// package is fetched and checked. Any text is read or refused without fault,
// and the versions it names order consistently.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "self_update/minisign.hpp"
#include "self_update/semantic_version.hpp"
#include "self_update/update_description.hpp"

namespace {

using namespace launcher;

void check(bool condition) {
  if (!condition)
    std::abort();
}

std::strong_ordering reversed(std::strong_ordering order) {
  return 0 <=> order;
}

constexpr std::array<std::string_view, 6> kOthers = {
    "0.1.5", "0.1.6", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "18446744073709551615.0.0"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto description = parse_update_description(text);
  if (!description.has_value()) {
    check(!description.error().message.empty());
    return 0;
  }

  if (const auto version = parse_semantic_version(description.value().version)) {
    check(compare(*version, *version) == std::strong_ordering::equal);
    for (std::string_view other_text : kOthers) {
      const auto other = parse_semantic_version(other_text);
      check(other.has_value());
      check(compare(*version, *other) == reversed(compare(*other, *version)));
    }
  }

  for (std::string_view platform : {"linux-x86_64", "windows-x86_64", ""}) {
    const auto package = package_for(description.value(), platform);
    if (!package.has_value()) {
      check(!package.error().empty());
      continue;
    }
    if (const auto signature_file = decode_base64(package.value().signature))
      (void)parse_minisign_signature(*signature_file);
  }
  return 0;
}
