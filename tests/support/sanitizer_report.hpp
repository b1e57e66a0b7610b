#pragma once
// A sanitizer's report in a child that a test started must fail that test,
// even where the test expects the child to fail: the children run with a
// sanitizer exit code that no program of ours uses, and their error output is
// searched for a report.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace launcher::test {

// What a sanitized child exits with when it found a fault.
inline constexpr int kSanitizerExitCode = SKARNHOLD_SANITIZER_EXIT_CODE;

// The sanitizers' option variables with the exit code added to what the test
// itself was given: NAME=VALUE pairs for a child's environment.
std::vector<std::pair<std::string, std::string>> sanitizer_environment();

// The first line of a sanitizer's report in a child's error output, or an
// empty text when there is none.
std::string sanitizer_report_line(std::string_view error_output);

// Fails the running test when the child's exit code or error output shows a
// sanitizer's report, and prints the whole error output with it.
void expect_no_sanitizer_report(std::string_view program, int exit_code,
                                std::string_view error_output);

}  // namespace launcher::test
