#!/usr/bin/env bash
# Cross-builds the Windows launcher-invoke.exe (and every layer below the
# window) into build-windows/ (the windows preset), building the Windows
# libraries first when the cache does not have them. JOBS sets the parallel
# jobs. Arguments name the targets (`launcher-invoke` alone); without them,
# the Windows programs and suites the Wine tests run are built too.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build-windows"
# The preset reads the libraries' folder from the environment.
SKARNHOLD_WINDOWS_DEPS="$(tools/windows_deps.sh)"
export SKARNHOLD_WINDOWS_DEPS
# CMake keeps where it found each library; when any of those places is not in
# the current libraries' folder (another cache key), configure afresh.
fresh=()
if grep -v "^SKARNHOLD_WINDOWS_DEPS:" "$build/CMakeCache.txt" 2>/dev/null |
  grep -F "$(dirname "$SKARNHOLD_WINDOWS_DEPS")/" | grep -qvF "$SKARNHOLD_WINDOWS_DEPS/"; then
  fresh=(--fresh)
fi
cmake "${fresh[@]}" --preset windows >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build --preset windows ${JOBS:+-j "$JOBS"} "${targets[@]}"
