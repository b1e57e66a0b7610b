#include "install/exclusive_task.hpp"

#include <string>

#include "core/paths.hpp"
#include "core/records/local_version.hpp"
#include "platform/file_lock.hpp"
#include "platform/folder_tree.hpp"
#include "platform/path_text.hpp"

namespace launcher {
namespace {

constexpr const char* kLockBroken = "Falha ao bloquear tarefa.";
constexpr const char* kAlreadyBusy = "O launcher ja esta executando uma tarefa.";

// The flag is cleared even when the body fails; the lock is held only to test,
// set or clear it, never across the body.
class BusyClaim {
 public:
  explicit BusyClaim(LauncherState& state) : state_(state) {}
  BusyClaim(const BusyClaim&) = delete;
  BusyClaim& operator=(const BusyClaim&) = delete;
  ~BusyClaim() {
    // A broken mutex keeps its value: with_lock does not run the function then.
    (void)state_.busy.with_lock([](bool& busy) {
      busy = false;
      return true;
    });
  }

 private:
  LauncherState& state_;
};

Result<void> claim(LauncherState& state) {
  const auto claimed = state.busy.with_lock([](bool& busy) {
    if (busy)
      return false;
    busy = true;
    return true;
  });
  if (!claimed.has_value())
    return LauncherError::message(kLockBroken);
  if (!*claimed)
    return LauncherError::message(kAlreadyBusy);
  return {};
}

// The flag above is seen only by this process; a player who opens the
// launcher twice has two, and both would write the same work and game
// folders. The lock lives in the launcher's own folder under the base
// directory, the one thing the two share whatever the game folder is, and
// outside the folders an update rewrites.
Result<platform::FileLock> claim_folder(const std::filesystem::path& base) {
  TRY(platform::make_folders(launcher_dir(base)));
  const std::filesystem::path lock_file = launcher_dir(base) / "busy.lock";
  auto taken = platform::FileLock::try_take(lock_file);
  // The system's text names no file, and the player must find this one.
  if (taken.is_error()) {
    return LauncherError::io(taken.error().cause() + ": " +
                             platform::path_to_display_text(lock_file));
  }
  std::optional<platform::FileLock> lock = taken.release_value();
  if (!lock)
    return LauncherError::message(kAlreadyBusy);
  return std::move(*lock);
}

}  // namespace

template <typename T>
Result<T> run_exclusive(LauncherState& state, const std::function<Result<T>()>& body) {
  TRY(claim(state));
  BusyClaim release(state);
  const platform::FileLock folder = TRY(claim_folder(state.base_dir));
  return body();
}

template Result<LocalVersion> run_exclusive(LauncherState&,
                                            const std::function<Result<LocalVersion>()>&);
template Result<std::string> run_exclusive(LauncherState&,
                                           const std::function<Result<std::string>()>&);

}  // namespace launcher
