// The state all commands share: the base folder and the busy flag's lock.
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/state_queries.hpp"
#include "core/launcher_state.hpp"
#include "support/temp_dir.hpp"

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
