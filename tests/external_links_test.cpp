// open_url: which addresses reach the browser, and that they reach it whole.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/writer.hpp"
#include "client/external_links.hpp"
#include "platform/os_error.hpp"
#include "support/fake_process_control.hpp"
#include "support/invoke_tool.hpp"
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
  processes.fail_with = LauncherError::message(platform::os_error_text(2));
  auto result = open_url("https://example.com", processes);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Falha ao abrir URL: " + platform::os_error_text(2));
}

// The refusals as the page meets them, through the command bridge. The
// addresses travel as JSON escapes, so that every character reaches the
// command whatever the tool's platform does with its own arguments.
TEST(OpenUrlCall, RefusesAnythingButAPlainWebAddress) {
  const std::string refused_json[] = {
      R"("")",
      R"("HTTPS://example.com")",
      R"("ftp://example.com/file")",
      R"("file:///C:/Windows/System32/cmd.exe")",
      R"("https://example.com/\nsecond")",
      R"("https://example.com/\tx")",
      R"("https://example.com/\u007f")",
      R"("https://example.com/\u0085")",
      R"("https://example.com/\u0000x")",
  };
  std::vector<std::string> calls;
  for (const std::string& url : refused_json)
    calls.push_back(test::invoke_call("open_url", "{\"url\":" + url + "}"));
  test::TempDir dir;
  const auto run = test::run_invoke(dir / "launcher", calls);
  EXPECT_EQ(run.exit_code, 1) << run.error_output;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i]);
    EXPECT_FALSE(run.reply(i).ok);
    EXPECT_EQ(run.reply(i).json, json::quote("URL externa invalida."));
  }
}

// The desktop opener of this platform, replaced by a script first on PATH that
// records the arguments it was given.
class DesktopOpener : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    fs::create_directories(dir_ / "bin");
    const std::string record = record_.string();
    test::write_file(dir_ / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" +
                                                    record + ".tmp'\nmv '" + record + ".tmp' '" +
                                                    record + "'\n");
    fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  std::string path_with_opener() const { return (dir_ / "bin").string() + ":" + saved_path_; }

  // What the opener received: the argument count, then one argument a line.
  std::string opener_arguments() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(record_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(record_) ? test::read_file(record_) : "(not started)";
  }

  // Characters a shell would act on, had one seen the address.
  std::string hostile_url() const {
    return "https://example.com/a b?x=1&y=2;touch '" + (dir_ / "pwned").string() +
           "' $(id) `id` |cat";
  }

  test::TempDir dir_;
  fs::path record_ = dir_ / "argv";
  std::string saved_path_;
};

TEST_F(DesktopOpener, GetsTheAddressAsOneArgumentNoShellReads) {
  setenv("PATH", path_with_opener().c_str(), 1);
  const std::string url = hostile_url();
  auto result = open_url(url, platform::system_process_control());
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(opener_arguments(), "1\n" + url + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(DesktopOpener, PageCallReachesTheOpenerWhole) {
  const std::string url = hostile_url();
  const auto run = test::run_invoke(
      dir_ / "launcher", {test::invoke_call("open_url", "{\"url\":" + json::quote(url) + "}")},
      {.env = {{"PATH", path_with_opener()}}});
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json << run.error_output;
  EXPECT_EQ(run.reply(0).json, "null");
  EXPECT_EQ(opener_arguments(), "1\n" + url + "\n");
  // open_url needs nothing of the launcher's folder.
  EXPECT_FALSE(fs::exists(dir_ / "launcher" / "launcher-config.json"));
}

TEST_F(DesktopOpener, MissingOpenerFailsWithTheSystemError) {
  fs::create_directories(dir_ / "empty");
  setenv("PATH", (dir_ / "empty").c_str(), 1);
  auto result = open_url("https://example.com", platform::system_process_control());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Falha ao abrir URL: " + platform::os_error_text(2));
}

}  // namespace
}  // namespace launcher
