#include "platform/process_control.hpp"

namespace launcher {
namespace {

class PosixProcessControl final : public ProcessControl {
 public:
  Result<void> spawn_detached(const std::filesystem::path&, const std::filesystem::path&) override {
    return LauncherError::message("not built yet");
  }
  Result<void> open_url(const std::string&) override {
    return LauncherError::message("not built yet");
  }
  Result<bool> kill_processes_named(const std::string&) override { return false; }
};

}  // namespace

ProcessControl& system_process_control() {
  static PosixProcessControl control;
  return control;
}

}  // namespace launcher
