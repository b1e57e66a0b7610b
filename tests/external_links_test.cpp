// open_url: which addresses reach the browser, and that they reach it whole.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/commands.hpp"
#include "support/fake_process_control.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(OpenUrl, AcceptsOnlyPlainWebAddresses) {
  struct Case {
    std::string url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://skarnhold.com.br/noticias/42", true},
      {"http://127.0.0.1:8080/", true},
      {"https://", true},
      {"https://forum.example/t?id=7&page=2&sort=new", true},
      {"https://example.com/with a blank", true},
      {"https://example.com/nbsp\u00A0here", true},
      {"https://example.com/\u0100\u00E9\u4E16", true},
      {"", false},
      {"HTTPS://example.com", false},
      {"Http://example.com", false},
      {"ftp://example.com/file", false},
      {"mailto:suporte@example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://example.com", false},
      {"https:/example.com", false},
      {"https://example.com/\nsecond", false},
      {"https://example.com/\tx", false},
      {"https://example.com/\r", false},
      {"https://example.com/\x7F", false},
      {"https://example.com/\u0085", false},
      {"https://example.com/\u009F", false},
      {"https://example.com/\x1F", false},
      {"https://example.com/"s + '\0' + "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.url));
    test::FakeProcessControl processes;
    auto result = open_url(c.url, processes);
    if (c.accepted) {
      ASSERT_TRUE(result) << result.error().text();
      ASSERT_EQ(processes.opened_urls.size(), 1u);
      EXPECT_EQ(processes.opened_urls[0], c.url);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), "URL externa invalida.");
      EXPECT_TRUE(processes.opened_urls.empty());
    }
  }
}

TEST(OpenUrl, ReportsAnOpenerThatCannotStart) {
  test::FakeProcessControl processes;
  processes.fail_with = LauncherError::message(os_error_text(2));
  auto result = open_url("https://example.com", processes);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Falha ao abrir URL: " + os_error_text(2));
}

// The desktop opener of this platform, replaced by a script first on PATH.
class DesktopOpener : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    fs::create_directories(dir_ / "bin");
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  void use_path(const fs::path& first) {
    setenv("PATH", (first.string() + ":" + saved_path_).c_str(), 1);
  }

  test::TempDir dir_;
  std::string saved_path_;
};

TEST_F(DesktopOpener, GetsTheAddressAsOneArgumentNoShellReads) {
  const fs::path record = dir_ / "argv";
  test::write_file(dir_ / "bin" / "xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.string() + ".tmp'\nmv '" +
                       record.string() + ".tmp' '" + record.string() + "'\n");
  fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
  use_path(dir_ / "bin");

  const std::string url =
      "https://example.com/a b?x=1&y=2;touch '" + (dir_ / "pwned").string() + "' $(id) `id` |cat";
  auto result = open_url(url, system_process_control());
  ASSERT_TRUE(result) << result.error().text();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(test::read_file(record), "1\n" + url + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(DesktopOpener, MissingOpenerFailsWithTheSystemError) {
  setenv("PATH", (dir_ / "bin").c_str(), 1);
  auto result = open_url("https://example.com", system_process_control());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Falha ao abrir URL: " + os_error_text(2));
}

}  // namespace
}  // namespace launcher
