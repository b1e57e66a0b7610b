#!/usr/bin/env bash
# Runs every test suite: checks the layers and the scripts, installs what is
# missing, then the native tests on a Release build, the same tests under
# ASan+UBSan, the page's tests, the benchmark smoke run, the fuzz targets over
# their seeds, the concurrent parts under ThreadSanitizer, the Windows build
# and the end-to-end suites against it under Wine.
#
# Each build is one of CMakePresets.json's, in a folder of its own
# (build-wine, build-asan, build-tsan, build-fuzz, build-windows); the
# developer's build/ is left alone. JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"

echo "== layers: every include points down"
tools/check_layers.sh

tools/setup.sh --packages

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

echo "== shell scripts: shellcheck (.shellcheckrc)"
git ls-files '*.sh' .ci/run | xargs shellcheck

# Configures and builds one preset's folder.
build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$JOBS"
}

# The suites run on a Release build (-O3), as packagers configure it, with
# warnings as errors: the optimiser's own warnings show only there. The same
# build holds the benchmark programs and, once the Windows build is there,
# runs the end-to-end suites under Wine.
echo "== native tests"
build wine
ctest --preset native -j "$JOBS"

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
build asan
ctest --preset asan -j "$JOBS"

echo "== page tests"
(cd ui && npm ci --no-audit --no-fund && npm test)

echo "== benchmark harness (smoke run; bench/run.sh measures)"
BENCH_PRESET=wine bench/run.sh --smoke

echo "== fuzz targets over their seed corpora (tools/fuzz.sh SECONDS fuzzes for real)"
tools/fuzz.sh --check

echo "== commands at once, and the unpacking and repair workers, under ThreadSanitizer"
build tsan
ctest --preset tsan -j "$JOBS"

echo "== the Windows build (MinGW-w64) under Wine: launcher-invoke.exe against the demo server"
if ! wait "$WINDOWS_DEPS_PID"; then
  cat "$WINDOWS_DEPS_LOG"
  echo "the Windows libraries did not build" >&2
  exit 1
fi
grep '^windows-deps:' "$WINDOWS_DEPS_LOG" || true
JOBS="$JOBS" tools/windows_build.sh
tests/windows/run_invoke_smoke.sh build-windows/tools/launcher-invoke.exe \
  build-wine/tools/skarnhold-demo-server build-wine/tools/skarnhold-demo-content \
  build-windows/smoke

echo "== the end-to-end suites again, against the Windows launcher-invoke.exe under Wine"
ctest --preset wine -j "$JOBS"
