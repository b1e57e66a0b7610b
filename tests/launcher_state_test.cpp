// The state all commands share: the base folder and the busy flag's lock.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Wine carries a Windows launcher's lock over to a record lock on the file's
// first byte, held by its server: a write lock, or a read lock where the
// handle may only read. Each keeps this build's lock out, and this build's
// lock keeps out both. A record lock of this process stands in for the
// server's: the lock of an open file meets it all the same.
TEST(BusyLock, MeetsTheRecordLocksWineMakesOfTheWindowsBuildsLocks) {
  TempDir temp;
  const fs::path lock_file = temp / "busy.lock";
  test::write_file(lock_file, "");
  const auto first_byte = [](short type) {
    struct flock first {};
    first.l_type = type;
    first.l_whence = SEEK_SET;
    first.l_start = 0;
    first.l_len = 1;
    return first;
  };
  for (const short type : {short{F_WRLCK}, short{F_RDLCK}}) {
    SCOPED_TRACE(type == F_WRLCK ? "a write lock" : "a read lock");
    const int other = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock held = first_byte(type);
    ASSERT_EQ(::fcntl(other, F_SETLK, &held), 0);
    auto taken = platform::FileLock::try_take(lock_file);
    ::close(other);
    ASSERT_TRUE(taken.has_value()) << taken.error().text();
    EXPECT_FALSE(taken.value().has_value()) << "taken beside the other build's lock";
  }

  auto taken = platform::FileLock::try_take(lock_file);
  ASSERT_TRUE(taken.has_value()) << taken.error().text();
  ASSERT_TRUE(taken.value().has_value());
  const int other = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  struct flock probe = first_byte(short{F_RDLCK});
  ASSERT_EQ(::fcntl(other, F_GETLK, &probe), 0);
  EXPECT_NE(probe.l_type, F_UNLCK) << "the other build could take it";
  // A record lock of the process would go with this close of another open of
  // the file, as with any library's passing read of it.
  ::close(other);
  auto again = platform::FileLock::try_take(lock_file);
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_FALSE(again.value().has_value()) << "let go of when another open of it closed";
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
