#pragma once
// The payload of the "launcher-progress" event.
#include <cstdint>
#include <string>

namespace launcher {

struct ProgressPayload {
  std::string kind;
  std::string message;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::uint8_t percent = 0;
  bool operator==(const ProgressPayload&) const = default;
};

// 0 when total is 0, else min(100, saturating(current * 100) / total).
std::uint8_t progress_percent(std::uint64_t current, std::uint64_t total);
ProgressPayload make_progress(std::string kind, std::string message, std::uint64_t current,
                              std::uint64_t total);
// Compact JSON, members in declaration order.
std::string progress_payload_json(const ProgressPayload& payload);

}  // namespace launcher
