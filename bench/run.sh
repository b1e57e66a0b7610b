#!/usr/bin/env bash
# Builds the launcher in release mode, prepares the benchmark data and runs
# every benchmark against the plain tools (curl, sha256sum, unzip, cp,
# nlohmann-json, a minimal web view), printing one line per figure.
#
#   bench/run.sh [--runs N] [--only NAME,...] [--keep-data]
#   bench/run.sh --smoke     seconds-long check that the harness works
#
# Each run builds the bench preset (CMakePresets.json) into build-bench; full
# runs need about 20 GB free on its disk. BENCH_PRESET names another preset
# that builds the benchmark programs (the test command's smoke run uses the
# build it has made already).
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0
for arg in "$@"; do
  [ "$arg" = "--smoke" ] && smoke=1
done

preset="${BENCH_PRESET:-bench}"
build="build-$preset"
cmake --preset "$preset" >/dev/null

if [ "$smoke" = 1 ]; then
  targets=(launcher-invoke bench-state-during-update bench-json-documents bench-unpack-floor
           bench-digest-floor)
  if grep -q '^SKARNHOLD_BUILD_SHELL:BOOL=ON' "$build/CMakeCache.txt"; then
    targets+=(skarnhold bench-minimal-webview)
  fi
  cmake --build --preset "$preset" --target "${targets[@]}" >/dev/null
  exec python3 bench/run.py --smoke --build-dir "$build" "$@"
fi

# The server the packages come from (nginx-light, installed by tools/setup.sh).
if ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
  echo "bench: nginx is missing; tools/setup.sh --packages installs it" >&2
  exit 1
fi

cmake --build --preset "$preset" >/dev/null
exec python3 bench/run.py --build-dir "$build" "$@"
