// "launcher.log": one appended line per event.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "support/os_error_texts.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

fs::path log_file(const TempDir& base) {
  return base / "Launcher" / "logs" / "launcher.log";
}

TEST(AppendLog, FirstLineMakesTheFoldersAndTheFile) {
  TempDir base;
  // Clock readings on both sides of the call bound the stamp, so the check holds even if the
  // second ticks over in between.
  const auto before = std::time(nullptr);
  ASSERT_TRUE(append_log(base.path(), "Jogo iniciado: C:\\Game\\vorn.exe").has_value());
  const auto after = std::time(nullptr);

  const std::string content = read_file(log_file(base));
  std::smatch match;
  // The whole file has to match, and "." stops at a newline, so exactly one line passes. The
  // leading [1-9] turns down a stamp of zero or one padded with zeros.
  ASSERT_TRUE(std::regex_match(content, match, std::regex(R"(\[([1-9][0-9]*)\] (.*)\n)")))
      << content;
  const long long seconds = std::stoll(match[1]);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_EQ(match[2], "Jogo iniciado: C:\\Game\\vorn.exe");
}

TEST(AppendLog, AppendsTextsUnchangedAndKeepsEarlierLines) {
  TempDir base;
  // Line breaks inside a text are kept and the closing one is still added: "dois\n" ends up as
  // "dois\n\n" in the file.
  for (const char* text : {"um", "dois\n", "tres\r\nquatro", "çãõ"}) {
    ASSERT_TRUE(append_log(base.path(), text).has_value());
  }
  const std::string stamp = R"(\[[0-9]+\] )";
  EXPECT_TRUE(std::regex_match(read_file(log_file(base)),
                               std::regex(stamp + "um\n" + stamp + "dois\n\n" + stamp +
                                          "tres\r\nquatro\n" + stamp + "çãõ\n")))
      << read_file(log_file(base));
}

TEST(AppendLog, LinesOfConcurrentAppendsStayWhole) {
  TempDir base;
  constexpr int kThreads = 8;
  constexpr int kLines = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The threads share base by reference, so they must be joined before it goes out of scope; t
    // is copied because the loop goes on changing it.
    threads.emplace_back([&base, t] {
      for (int i = 0; i < kLines; ++i) {
        const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i);
        EXPECT_TRUE(append_log(base.path(), text).has_value());
      }
    });
  }
  for (auto& thread : threads)
    thread.join();

  const std::string content = read_file(log_file(base));
  // One digit for the thread is enough while kThreads is at most 10.
  const std::regex line(R"(\[[0-9]+\] thread [0-9] line [0-9]+)");
  int count = 0;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find('\n', start);
    // Stops the test on an unfinished last line: npos + 1 wraps to 0, and the loop would start
    // over forever.
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(content.substr(start, end - start), line));
    ++count;
    start = end + 1;
  }
  // 8 threads with 50 lines each make 400; a lost line would lower the count.
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(AppendLog, FailsWithTheSystemsErrorWhenItCannotWrite) {
  const struct {
    const char* name;
    void (*arrange)(const TempDir&);
    test::FileFault fault;
  } cases[] = {
      {"log file is a folder", [](const TempDir& base) { fs::create_directories(log_file(base)); },
       test::FileFault::FolderWrittenAsFile},
      {"log folder is a file",
       [](const TempDir& base) { write_file(base / "Launcher" / "logs", ""); },
       test::FileFault::FolderMadeOverFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps one obstacle from affecting the next.
    TempDir base;
    c.arrange(base);
    const auto appended = append_log(base.path(), "x");
    ASSERT_TRUE(appended.is_error());
    EXPECT_EQ(appended.error().text(), test::file_error_text(c.fault));
  }
}

}  // namespace
}  // namespace launcher
