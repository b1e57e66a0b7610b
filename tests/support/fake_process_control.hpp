#pragma once
// A process layer that records what it is asked to do and starts nothing, for
// tests that look at what a command hands to the operating system.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_control.hpp"

namespace launcher::test {

class FakeProcessControl : public platform::ProcessControl {
 public:
  struct Spawn {
    std::filesystem::path program;
    std::filesystem::path working_dir;
  };

  Result<void> spawn_detached(const std::filesystem::path& program,
                              const std::filesystem::path& working_dir) override {
    std::lock_guard lock(mutex_);
    spawns.push_back({program, working_dir});
    if (fail_with)
      return *fail_with;
    return {};
  }
  Result<void> open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_urls.push_back(url);
    if (fail_with)
      return *fail_with;
    return {};
  }
  Result<bool> kill_processes_named(const std::string& name) override {
    std::lock_guard lock(mutex_);
    killed_names.push_back(name);
    if (fail_with)
      return *fail_with;
    return false;
  }

  // When set, every call is recorded and then fails with this error.
  std::optional<LauncherError> fail_with;
  std::vector<Spawn> spawns;
  std::vector<std::string> opened_urls;
  std::vector<std::string> killed_names;

 private:
  std::mutex mutex_;
};

}  // namespace launcher::test
