#!/usr/bin/env bash
# Runs every test suite: sets up (installs packages, builds), then the native
# tests, the same tests under ASan+UBSan, and the page's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"

tools/setup.sh

echo "== native tests"
ctest --test-dir build --output-on-failure -j "$JOBS"

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARNHOLD_SANITIZE=ON \
  -DSKARNHOLD_BUILD_SHELL=OFF
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS"

if [ -f ui/package.json ]; then
  echo "== page tests"
  (cd ui && npm ci --no-audit --no-fund && npm test)
fi

echo "== benchmark harness (smoke run; bench/run.sh measures)"
bench/run.sh --smoke
