// The check that makes a sanitizer's finding in a child fail the test that
// started it, whatever the child's exit code.
#include "support/sanitizer_report.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace launcher::test {
namespace {

// Exit codes 1 and 0 are mixed on purpose: two reports come with exit code 0, so the text alone
// must count, and the last row has no text, so the code alone must count.
TEST(SanitizerReport, AReportOrTheSanitizerExitCodeFailsTheTest) {
  const struct {
    const char* what;
    int exit_code;
    std::string error_output;
  } findings[] = {
      {"undefined behaviour, exit code 1", 1,
       "tools/launcher_invoke.cpp:170:14: runtime error: signed integer overflow: 2147483647 + 1 "
       "cannot be represented in type 'int'\n"},
      {"a heap fault", 1,
       "=================================================================\n"
       "==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n"},
      {"a leak", 0,
       "\n=================================================================\n"
       "==4242==ERROR: LeakSanitizer: detected memory leaks\n"},
      {"a data race", 0, "==================\nWARNING: ThreadSanitizer: data race (pid=4242)\n"},
      {"the exit code alone", kSanitizerExitCode, ""},
  };
  for (const auto& finding : findings) {
    SCOPED_TRACE(finding.what);
    // Passes when the statement raises exactly one non-fatal failure containing this text, so the
    // helper must report a finding once and with a non-fatal check.
    EXPECT_NONFATAL_FAILURE(
        expect_no_sanitizer_report("child", finding.exit_code, finding.error_output),
        "child reported a sanitizer finding");
  }
}

// The calls run bare, so a failure raised in the helper fails this test directly. The sample uses
// words of real reports but lacks their form, such as a source position before "runtime error".
TEST(SanitizerReport, AChildFailingOnItsOwnPasses) {
  // A rejected call's own messages, which may name anything, are no report.
  expect_no_sanitizer_report("child", 1,
                             "Erro de rede: falha ao buscar o manifesto\n"
                             "runtime error in the page's script: AddressSanitizer off\n");
  expect_no_sanitizer_report("child", 0, "");
}

TEST(SanitizerReport, TheExitCodeIsAddedAfterTheOptionsTheTestWasGiven) {
  const char* saved = std::getenv("ASAN_OPTIONS");
  // Copied before setenv, which may invalidate the text getenv pointed to; afterwards the pointer
  // serves just to tell set from unset.
  const std::string kept = saved != nullptr ? saved : "";
  ::setenv("ASAN_OPTIONS", "detect_leaks=1:exitcode=1", 1);
  std::string asan;
  for (const auto& [name, value] : sanitizer_environment()) {
    if (name == "ASAN_OPTIONS")
      asan = value;
  }
  // The last setting of an option wins.
  EXPECT_EQ(asan, "detect_leaks=1:exitcode=1:exitcode=" + std::to_string(kSanitizerExitCode));
  // An unset variable is unset again rather than left empty, so later tests in this process see
  // the environment they started with.
  if (saved != nullptr)
    ::setenv("ASAN_OPTIONS", kept.c_str(), 1);
  else
    ::unsetenv("ASAN_OPTIONS");
}

}  // namespace
}  // namespace launcher::test
