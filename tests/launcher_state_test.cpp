// The state all commands share: the base folder and the busy flag's lock.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <optional>
#include <stdexcept>

#include "commands/state_queries.hpp"
#include "core/launcher_state.hpp"
#include "platform/file_lock.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32
extern char** environ;
#endif

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(BusyLock, BreaksForGoodWhenAHolderFails) {
  BreakableMutex<bool> busy(false);
  EXPECT_EQ(busy.with_lock([](bool& value) { return value = true; }), true);

  EXPECT_THROW(
      (void)busy.with_lock([](bool&) -> bool { throw std::runtime_error("failed while holding"); }),
      std::runtime_error);

  EXPECT_TRUE(busy.is_broken());
  bool ran = false;
  EXPECT_EQ(busy.with_lock([&](bool& value) { return ran = value; }), std::nullopt);
  EXPECT_FALSE(ran);
}

TEST(BusyLock, ABrokenLockFailsGetState) {
  TempDir base;
  LauncherState state(base.path());
  EXPECT_THROW((void)state.busy.with_lock([](bool&) -> int { throw std::runtime_error("x"); }),
               std::runtime_error);

  const auto status = get_state(state);

  ASSERT_TRUE(status.is_error());
  EXPECT_EQ(status.error(), LauncherError::message("Falha ao ler estado ocupado."));
}

#ifndef _WIN32
// A program started while the lock is held, by the launcher or by any library
// in its process, inherits every descriptor not marked close-on-exec, and a
// flock belongs to the open file, not to the process: a client started during
// an update would keep the lock and refuse every later update. (Windows undoes
// its lock before closing the handle, so a handle a program inherited keeps
// nothing.)
TEST(BusyLock, AProgramStartedWhileItIsHeldDoesNotKeepIt) {
  TempDir temp;
  const fs::path lock_file = temp / "busy.lock";
  auto taken = platform::FileLock::try_take(lock_file);
  ASSERT_TRUE(taken.has_value()) << taken.error().text();
  std::optional<platform::FileLock> lock = taken.release_value();
  ASSERT_TRUE(lock.has_value());
  pid_t program = -1;
  char sleep_name[] = "sleep";
  char seconds[] = "60";
  char* arguments[] = {sleep_name, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&program, "/bin/sleep", nullptr, nullptr, arguments, environ), 0);

  lock.reset();
  auto again = platform::FileLock::try_take(lock_file);

  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_TRUE(again.value().has_value()) << "the started program keeps the lock";
}
#endif

TEST(ResolveBaseDir, IsTheFolderOfTheRunningExecutable) {
  const fs::path base = resolve_base_dir();
  EXPECT_TRUE(base.is_absolute());
#ifdef _WIN32
  EXPECT_TRUE(fs::is_regular_file(base / "launcher_state_test.exe"));
#else
  EXPECT_TRUE(fs::is_regular_file(base / "launcher_state_test"));
#endif
}

}  // namespace
}  // namespace launcher
