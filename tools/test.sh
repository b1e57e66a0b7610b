#!/usr/bin/env bash
# Runs every test suite: sets up (installs packages, builds), then the native
# tests, a Release build of the launcher, the same tests under ASan+UBSan, the
# page's tests, the fuzz targets over their seeds and the tests that run
# commands at once under ThreadSanitizer, then the Windows build and the
# end-to-end suites against it under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"

tools/setup.sh

echo "== native tests"
ctest --test-dir build --output-on-failure -j "$JOBS" -LE wine

echo "== Release build, as packagers configure it (-O3), warnings as errors"
# The optimiser's own warnings show only here; the page is the one built above.
cmake -S . -B build-o3 -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKARNHOLD_WERROR=ON \
  -DSKARNHOLD_BUILD_TESTS=OFF -DSKARNHOLD_UI_DIST="$PWD/build/src/shell/ui-dist"
cmake --build build-o3

# A sanitizer's finding ends its program with an exit code that none of ours
# uses, so that a test expecting a child to fail still sees the finding (the
# tests give their children the same code).
SANITIZER_EXIT_CODE=86

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARNHOLD_SANITIZE=ON \
  -DSKARNHOLD_BUILD_SHELL=OFF -DSKARNHOLD_WERROR=ON \
  -DSKARNHOLD_SANITIZER_EXIT_CODE="$SANITIZER_EXIT_CODE"
cmake --build build-asan
ASAN_OPTIONS="detect_leaks=1:exitcode=$SANITIZER_EXIT_CODE" \
  UBSAN_OPTIONS="print_stacktrace=1:exitcode=$SANITIZER_EXIT_CODE" \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS"

if [ -f ui/package.json ]; then
  echo "== page tests"
  (cd ui && npm ci --no-audit --no-fund && npm test)
fi

echo "== benchmark harness (smoke run; bench/run.sh measures)"
bench/run.sh --smoke

echo "== fuzz targets over their seed corpora (tools/fuzz.sh SECONDS fuzzes for real)"
tools/fuzz.sh --check

echo "== commands at once under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARNHOLD_TSAN=ON \
  -DSKARNHOLD_BUILD_SHELL=OFF -DSKARNHOLD_WERROR=ON \
  -DSKARNHOLD_SANITIZER_EXIT_CODE="$SANITIZER_EXIT_CODE"
cmake --build build-tsan --target concurrency_test update_command_test launcher-invoke
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=$SANITIZER_EXIT_CODE"
build-tsan/tests/concurrency_test
build-tsan/tests/update_command_test --gtest_filter='UpdateGame.SecondLongTaskIsRefusedWhileOneRuns'
unset TSAN_OPTIONS

echo "== the Windows build (MinGW-w64) under Wine: launcher-invoke.exe against the demo server"
JOBS="$JOBS" tools/windows_build.sh
tests/windows/run_invoke_smoke.sh build-windows/tools/launcher-invoke.exe \
  build/tools/skarnhold-demo-server build/tools/skarnhold-demo-content build-windows/smoke

echo "== the end-to-end suites again, against the Windows launcher-invoke.exe under Wine"
cmake -S . -B build -DSKARNHOLD_WINDOWS_BUILD="$PWD/build-windows"
cmake --build build
ctest --test-dir build --output-on-failure -j "$JOBS" -L wine
