#pragma once
// Root may write any file whatever its mode, and Wine run by root ignores the
// read-only attribute as well; what a player meets as an ordinary user is seen
// only by running as one. Linux hosts only.
#include <string>

namespace launcher::test {

struct OrdinaryUserRun {
  bool ran = false;     // false when this program is not run by root (nothing to do)
  bool passed = false;  // every test of the run passed
  std::string output;   // what the run wrote, for the failure message
};

// Runs the current test of this test program again as the user "nobody",
// when this program runs as root: in a folder of that user's own for its
// temporary files and home, and under Wine (for the Windows build) with a
// prefix of its own, whose server is ended afterwards.
OrdinaryUserRun rerun_current_test_as_ordinary_user();

}  // namespace launcher::test
