#pragma once
// The launcher's self-update, as the shell's updater operations use it. The
// settings come from the built-in application configuration; every call
// blocks and runs on a command task, never on the window's thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "base/result.hpp"
#include "platform/task_runtime.hpp"

namespace launcher {

struct SelfUpdateSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;                // Base64 of a minisign public-key file
  std::string windows_install_mode;  // "passive"
  std::string current_version;       // the package version, "0.1.5"
  // The launcher file an update replaces; empty: the running executable.
  std::filesystem::path executable;
};

// A newer launcher found by check().
struct AvailableUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  JsonValue details;  // what the updater needs to fetch it (address, signature)
};

class DownloadObserver {
 public:
  virtual ~DownloadObserver() = default;
  virtual void started(std::optional<std::uint64_t> content_length) = 0;
  virtual void progress(std::uint64_t chunk_length) = 0;
  virtual void finished() = 0;
};

class SelfUpdater {
 public:
  virtual ~SelfUpdater() = default;
  // Nothing when no newer launcher is published.
  virtual Result<std::optional<AvailableUpdate>> check() = 0;
  // Fetches and verifies the package; nothing is run.
  virtual Result<void> download(const AvailableUpdate& update, DownloadObserver& observer) = 0;
  // Installs a package that download() verified.
  virtual Result<void> install(const AvailableUpdate& update) = 0;
};

std::unique_ptr<SelfUpdater> make_self_updater(SelfUpdateSettings settings);

// updater.install(update) as a step the process must not end in the middle
// of: once begun, the launcher's replacement is finished even when the window
// closes meanwhile, since half of it would leave no launcher at all.
Result<void> install_holding_exit(SelfUpdater& updater, const AvailableUpdate& update,
                                  platform::TaskRuntime& runtime);

}  // namespace launcher
