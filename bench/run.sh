#!/usr/bin/env bash
# Builds the launcher in release mode, prepares the benchmark data and runs
# every benchmark against the plain tools (curl, sha256sum, unzip, cp,
# nlohmann-json, a minimal web view), printing one line per figure.
#
#   bench/run.sh [--runs N] [--only NAME,...] [--keep-data]
#   bench/run.sh --smoke     seconds-long check that the harness works
#
# Full runs build into build-release and need about 20 GB free on its disk;
# the smoke run uses the test build in build (BUILD_DIR to change it).
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0
for arg in "$@"; do
  [ "$arg" = "--smoke" ] && smoke=1
done

if [ "$smoke" = 1 ]; then
  build="${BUILD_DIR:-build}"
  cmake -S . -B "$build" -G Ninja -DSKARNHOLD_BUILD_BENCH=ON -DSKARNHOLD_WERROR=ON >/dev/null
  cmake --build "$build" --target launcher-invoke bench-state-during-update \
    bench-json-documents $(grep -q '^SKARNHOLD_BUILD_SHELL:BOOL=ON' "$build/CMakeCache.txt" &&
      echo skarnhold bench-minimal-webview) >/dev/null
  exec python3 bench/run.py --smoke --build-dir "$build" "$@"
fi

# The server the packages come from; only the benchmark needs it.
if ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    nginx-light >/dev/null
fi

build="${BUILD_DIR:-build-release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARNHOLD_BUILD_TESTS=OFF \
  -DSKARNHOLD_BUILD_BENCH=ON -DSKARNHOLD_WERROR=ON >/dev/null
cmake --build "$build" >/dev/null
exec python3 bench/run.py --build-dir "$build" "$@"
