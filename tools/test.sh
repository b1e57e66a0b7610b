#!/usr/bin/env bash
# Runs every test suite: checks the layers, sets up (installs packages, builds),
# then the native tests on a Release build, the same tests under
# ASan+UBSan, the page's tests, the benchmark smoke run, the fuzz targets over
# their seeds, the concurrent parts under ThreadSanitizer, the Windows build
# and the end-to-end suites against it under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
# The build folders, like tools/setup.sh's: the sanitizer builds sit beside
# the main one, named after it.
BUILD_DIR="${BUILD_DIR:-build}"
export BUILD_DIR

echo "== layers: every include points down"
tools/check_layers.sh

# The suites run on a Release build (-O3), as packagers configure it, with
# warnings as errors: the optimiser's own warnings show only there.
BUILD_TYPE="${BUILD_TYPE:-Release}" tools/setup.sh

# The Windows libraries take minutes to build the first time on a machine; they
# build at low priority beside the Linux stages (many of which wait more than
# they compute) and are waited for before the Windows build.
# A failing stage ends that build with the script.
WINDOWS_DEPS_LOG="$(mktemp)"
setsid -w nice -n 10 env JOBS="$JOBS" tools/windows_deps.sh >"$WINDOWS_DEPS_LOG" 2>&1 &
WINDOWS_DEPS_PID=$!
trap 'kill -- -"$WINDOWS_DEPS_PID" 2>/dev/null || true; rm -f "$WINDOWS_DEPS_LOG"' EXIT

echo "== formatting: the native code as .clang-format lays it out"
git ls-files '*.cpp' '*.hpp' '*.c' | xargs clang-format --dry-run --Werror

echo "== native tests"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" -LE wine

# A sanitizer's finding ends its program with an exit code that none of ours
# uses, so that a test expecting a child to fail still sees the finding (the
# tests give their children the same code).
SANITIZER_EXIT_CODE=86

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B "$BUILD_DIR-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARNHOLD_SANITIZE=ON \
  -DSKARNHOLD_BUILD_SHELL=OFF -DSKARNHOLD_WERROR=ON \
  -DSKARNHOLD_SANITIZER_EXIT_CODE="$SANITIZER_EXIT_CODE"
cmake --build "$BUILD_DIR-asan" -j "$JOBS"
ASAN_OPTIONS="detect_leaks=1:exitcode=$SANITIZER_EXIT_CODE" \
  UBSAN_OPTIONS="print_stacktrace=1:exitcode=$SANITIZER_EXIT_CODE" \
  ctest --test-dir "$BUILD_DIR-asan" --output-on-failure -j "$JOBS"

echo "== page tests"
(cd ui && npm ci --no-audit --no-fund && npm test)

echo "== benchmark harness (smoke run; bench/run.sh measures)"
bench/run.sh --smoke

echo "== fuzz targets over their seed corpora (tools/fuzz.sh SECONDS fuzzes for real)"
tools/fuzz.sh --check

echo "== commands at once, and the unpacking and repair workers, under ThreadSanitizer"
cmake -S . -B "$BUILD_DIR-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARNHOLD_TSAN=ON \
  -DSKARNHOLD_BUILD_SHELL=OFF -DSKARNHOLD_WERROR=ON \
  -DSKARNHOLD_SANITIZER_EXIT_CODE="$SANITIZER_EXIT_CODE"
cmake --build "$BUILD_DIR-tsan" -j "$JOBS" --target concurrency_test update_command_test launcher-invoke \
  archive_workers_test repair_command_test
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=$SANITIZER_EXIT_CODE"
"$BUILD_DIR-tsan"/tests/concurrency_test
"$BUILD_DIR-tsan"/tests/update_command_test --gtest_filter='UpdateGame.SecondLongTaskIsRefusedWhileOneRuns'
"$BUILD_DIR-tsan"/tests/archive_workers_test
"$BUILD_DIR-tsan"/tests/repair_command_test --gtest_filter='RepairGame.ManyFilesKeepTheIndexOrder'
unset TSAN_OPTIONS

echo "== the Windows build (MinGW-w64) under Wine: launcher-invoke.exe against the demo server"
if ! wait "$WINDOWS_DEPS_PID"; then
  cat "$WINDOWS_DEPS_LOG"
  echo "the Windows libraries did not build" >&2
  exit 1
fi
grep '^windows-deps:' "$WINDOWS_DEPS_LOG" || true
BUILD_DIR="$BUILD_DIR-windows" JOBS="$JOBS" tools/windows_build.sh
tests/windows/run_invoke_smoke.sh "$BUILD_DIR-windows"/tools/launcher-invoke.exe \
  "$BUILD_DIR"/tools/skarnhold-demo-server "$BUILD_DIR"/tools/skarnhold-demo-content \
  "$BUILD_DIR-windows"/smoke

echo "== the end-to-end suites again, against the Windows launcher-invoke.exe under Wine"
cmake -S . -B "$BUILD_DIR" -DSKARNHOLD_WINDOWS_BUILD="$(realpath -m "$BUILD_DIR-windows")"
cmake --build "$BUILD_DIR"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" -L wine
