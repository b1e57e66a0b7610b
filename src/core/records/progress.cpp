#include "core/records/progress.hpp"

#include <limits>

#include "base/json/record_writer.hpp"

namespace launcher::json {

template <>
struct RecordShape<ProgressPayload> {
  static constexpr std::string_view name = "ProgressPayload";
  static constexpr auto members = std::make_tuple(
      required("kind", &ProgressPayload::kind), required("message", &ProgressPayload::message),
      required("current", &ProgressPayload::current), required("total", &ProgressPayload::total),
      required("percent", &ProgressPayload::percent));
};

}  // namespace launcher::json

namespace launcher {

std::uint8_t progress_percent(std::uint64_t current, std::uint64_t total) {
  if (total == 0)
    return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t scaled = current > kMax / 100 ? kMax : current * 100;
  const std::uint64_t ratio = scaled / total;
  return static_cast<std::uint8_t>(ratio > 100 ? 100 : ratio);
}

ProgressPayload make_progress(std::string kind, std::string message, std::uint64_t current,
                              std::uint64_t total) {
  ProgressPayload payload;
  payload.kind = std::move(kind);
  payload.message = std::move(message);
  payload.current = current;
  payload.total = total;
  payload.percent = progress_percent(current, total);
  return payload;
}

std::string progress_payload_json(const ProgressPayload& payload) {
  return json::record_compact_text(payload);
}

}  // namespace launcher
