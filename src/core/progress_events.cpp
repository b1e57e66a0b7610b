#include "core/app_handle.hpp"
#include "core/records/progress.hpp"

namespace launcher {

void emit_progress(AppHandle& app, std::string kind, std::string message, std::uint64_t current,
                   std::uint64_t total) {
  const ProgressPayload payload =
      make_progress(std::move(kind), std::move(message), current, total);
  app.emit(kProgressEvent, progress_payload_json(payload));
}

}  // namespace launcher
