#include "support/recording_app.hpp"

#include <gtest/gtest.h>

#include "base/json/reader.hpp"

namespace launcher::test {

void RecordingApp::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::move(payload_json)});
}

std::vector<RecordingApp::Event> RecordingApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordingApp::Progress> RecordingApp::progress() const {
  std::vector<Progress> out;
  for (const auto& event : events()) {
    if (event.name != kProgressEvent)
      continue;
    auto parsed = parse_json(event.payload_json);
    Progress progress;
    const JsonValue* kind = parsed ? parsed->find("kind") : nullptr;
    const JsonValue* message = parsed ? parsed->find("message") : nullptr;
    const JsonValue* current = parsed ? parsed->find("current") : nullptr;
    const JsonValue* total = parsed ? parsed->find("total") : nullptr;
    const JsonValue* percent = parsed ? parsed->find("percent") : nullptr;
    if (kind == nullptr || !kind->is_string() || message == nullptr || !message->is_string() ||
        current == nullptr || !current->is_unsigned() || total == nullptr ||
        !total->is_unsigned() || percent == nullptr || !percent->is_unsigned()) {
      ADD_FAILURE() << "not a progress payload: " << event.payload_json;
      continue;
    }
    progress.kind = kind->as_string();
    progress.message = message->as_string();
    progress.current = current->as_unsigned();
    progress.total = total->as_unsigned();
    progress.percent = percent->as_unsigned();
    out.push_back(std::move(progress));
  }
  return out;
}

}  // namespace launcher::test
