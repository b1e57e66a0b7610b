#include "support/sanitizer_report.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace launcher::test {

std::vector<std::pair<std::string, std::string>> sanitizer_environment() {
  std::vector<std::pair<std::string, std::string>> result;
  const std::string exit_code = "exitcode=" + std::to_string(kSanitizerExitCode);
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* given = std::getenv(name);
    // The last setting of an option wins.
    std::string value = given != nullptr && *given != '\0' ? std::string(given) + ":" : "";
    result.emplace_back(name, value + exit_code);
  }
  return result;
}

std::string sanitizer_report_line(std::string_view error_output) {
  std::size_t start = 0;
  while (start < error_output.size()) {
    std::size_t end = error_output.find('\n', start);
    if (end == std::string_view::npos)
      end = error_output.size();
    const std::string_view line = error_output.substr(start, end - start);
    // UBSan's "file:line:column: runtime error: ...", ThreadSanitizer's
    // "WARNING: ThreadSanitizer: ..." and the "==pid==ERROR: ...Sanitizer" and
    // "SUMMARY: ...Sanitizer" lines of every sanitizer.
    const bool names_sanitizer = line.find("Sanitizer") != std::string_view::npos;
    if (line.find(": runtime error: ") != std::string_view::npos ||
        line.find("WARNING: ThreadSanitizer: ") != std::string_view::npos ||
        (names_sanitizer &&
         (line.find("ERROR: ") != std::string_view::npos || line.starts_with("SUMMARY: "))))
      return std::string(line);
    start = end + 1;
  }
  return {};
}

void expect_no_sanitizer_report(std::string_view program, int exit_code,
                                std::string_view error_output) {
  const std::string line = sanitizer_report_line(error_output);
  if (exit_code == kSanitizerExitCode || !line.empty()) {
    ADD_FAILURE() << program << " reported a sanitizer finding (exit code " << exit_code
                  << "): " << (line.empty() ? "no report in its error output" : line)
                  << "\n--- its error output ---\n"
                  << error_output;
  }
}

}  // namespace launcher::test
