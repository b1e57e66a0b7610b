#pragma once
// An application handle that keeps every emitted event; safe across threads.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"

namespace launcher::test {

class RecordingApp : public AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload_json;
  };
  // A "launcher-progress" payload read back.
  struct Progress {
    std::string kind;
    std::string message;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::uint64_t percent = 0;
    bool operator==(const Progress&) const = default;
  };

  void emit(std::string_view event, std::string payload_json) override;

  std::vector<Event> events() const;
  // The "launcher-progress" events in order (a payload that does not read as
  // one fails the test that asks).
  std::vector<Progress> progress() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace launcher::test
