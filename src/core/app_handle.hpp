#pragma once
// The shell's application handle as commands see it: the way events reach the page.
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Delivers an event with its JSON payload to every page of the application,
  // in the order sent. An event nobody listens to is lost without error.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

inline constexpr std::string_view kProgressEvent = "launcher-progress";

// Builds the ProgressPayload and emits it as "launcher-progress".
void emit_progress(AppHandle& app, std::string kind, std::string message, std::uint64_t current,
                   std::uint64_t total);

}  // namespace launcher
