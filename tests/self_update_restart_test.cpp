// A whole self-update as the running launcher lives it: a copy of this test
// program plays the launcher, finds the update, installs it over its own file
// and restarts, which must start the new executable in its place.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/app_restart.hpp"
#include "self_update/self_updater.hpp"
#include "support/http_test_server.hpp"
#include "support/minisign_keys.hpp"
#include "support/temp_dir.hpp"

// POSIX leaves it to the program to declare this variable itself.
extern char** environ;

namespace launcher {
namespace {

namespace fs = std::filesystem;

// The parent sets both variables for the child alone; their presence is what turns a copy of this
// program into the launcher.
constexpr const char* kEndpointVariable = "SELF_UPDATE_TEST_ENDPOINT";
constexpr const char* kPubkeyVariable = "SELF_UPDATE_TEST_PUBKEY";

class IgnoringObserver : public DownloadObserver {
 public:
  void started(std::optional<std::uint64_t>) override {}
  void progress(std::uint64_t) override {}
  void finished() override {}
};

// Ends the child with code 3, which the parent sees as a failed run. _exit skips static
// destructors and exit handlers, as static initialisation is still under way, and it flushes no
// streams, hence the explicit fflush.
[[noreturn]] void fail_child(const std::string& step, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", step.c_str(), text.c_str());
  std::fflush(stderr);
  _exit(3);
}

// The launcher's role, taken before the tests' main when the parent asks for it.
[[maybe_unused]] const bool kPlaysTheLauncher = [] {
  const char* endpoint = std::getenv(kEndpointVariable);
  const char* pubkey = std::getenv(kPubkeyVariable);
  // In the ordinary test run the variables are absent, so the initialiser returns here and the
  // tests' main goes on as usual.
  if (endpoint == nullptr || pubkey == nullptr)
    return false;
  // No executable is set, yet the parent expects the very file this process runs from to be
  // replaced.
  SelfUpdateSettings settings;
  settings.endpoints = {endpoint};
  settings.pubkey = pubkey;
  settings.windows_install_mode = "passive";
  settings.current_version = "0.1.5";
  auto updater = make_self_updater(std::move(settings));
  auto found = updater->check();
  if (!found)
    fail_child("check", found.error().text());
  if (!found.value())
    fail_child("check", "no update found");
  IgnoringObserver observer;
  if (auto downloaded = updater->download(*found.value(), observer); !downloaded)
    fail_child("download", downloaded.error().text());
  if (auto installed = updater->install(*found.value()); !installed)
    fail_child("install", installed.error().text());
  auto restarted = platform::restart_current_executable();
  // Reached just when the restart returns, which is a failure even if it reports success: the new
  // program should have taken over by then.
  fail_child("restart", restarted ? "came back" : restarted.error().text());
}();

TEST(SelfUpdateRestart, TheInstalledLauncherIsWhatTheRestartStarts) {
  test::TempDir temp;
  test::HttpTestServer server;
  test::MinisignKeyPair team(temp.path(), "team");

  const fs::path folder = temp / "launcher";
  const fs::path launcher = folder / "skarnhold";
  fs::create_directories(folder);
  // The link names the running test binary, so the copy contains the launcher role above.
  fs::copy_file("/proc/self/exe", launcher);
  fs::permissions(launcher, fs::perms::owner_all);

  const fs::path marker = temp / "started-as";
  // The new launcher is a script that records the path it was started by, which proves both that
  // it ran and from where.
  const std::string new_launcher = "#!/bin/sh\nprintf '%s' \"$0\" > \"$SELF_UPDATE_TEST_MARKER\"\n";
  const fs::path package = temp / "skarnhold-0.2.0";
  test::write_file(package, new_launcher);
  const std::string signature = test::base64(team.sign(package, false, "version:0.2.0"));
  server.route(
      "/launcher/latest.json",
      test::HttpResponse::json(R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":")" +
                               server.url("/launcher/skarnhold-0.2.0") + R"(","signature":")" +
                               signature + R"("}}})"));
  test::HttpResponse served;
  served.body = new_launcher;
  server.route("/launcher/skarnhold-0.2.0", served);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    environment.emplace_back(*entry);
  environment.push_back(std::string(kEndpointVariable) + "=" + server.url("/launcher/latest.json"));
  environment.push_back(std::string(kPubkeyVariable) + "=" + team.public_key_setting());
  environment.push_back("SELF_UPDATE_TEST_MARKER=" + marker.string());
  // The pointers are taken after the last push_back, because a growing vector moves its strings
  // and would leave earlier pointers dangling. The list must end in a null pointer.
  std::vector<char*> envp;
  for (auto& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string argv0 = launcher.string();
  char* argv[] = {argv0.data(), nullptr};

  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, launcher.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  // Waits for the process id that was spawned. The marker is read right after, so the script has
  // to have finished by the time this process ends.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(test::read_file(launcher), new_launcher);
  ASSERT_TRUE(fs::exists(marker));
  EXPECT_EQ(test::read_file(marker), launcher.string());
  // One entry means the installed launcher alone: no staged package or backup stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace launcher
