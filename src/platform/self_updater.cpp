#include "platform/self_updater.hpp"

namespace launcher {
namespace {

// Until the updater lands: nothing newer is ever found, and nothing can be
// downloaded or installed.
class NoSelfUpdate final : public SelfUpdater {
 public:
  Result<std::optional<AvailableUpdate>> check() override {
    return std::optional<AvailableUpdate>{};
  }
  Result<void> download(const AvailableUpdate&, DownloadObserver&) override {
    return LauncherError::message("Atualizacao do launcher indisponivel nesta versao.");
  }
  Result<void> install(const AvailableUpdate&) override {
    return LauncherError::message("Atualizacao do launcher indisponivel nesta versao.");
  }
};

}  // namespace

std::unique_ptr<SelfUpdater> make_self_updater(SelfUpdateSettings) {
  return std::make_unique<NoSelfUpdate>();
}

}  // namespace launcher
