#!/usr/bin/env bash
# Cross-builds the Windows launcher-invoke.exe (and every layer below the
# window) into build-windows/, building the Windows libraries first when the
# cache does not have them. BUILD_DIR and JOBS as for the other scripts.
# Arguments name the targets (`launcher-invoke` alone); without them, the
# Windows programs and suites the Wine tests run are built too.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-windows}"
DEPS="$(tools/windows_deps.sh)"
# CMake keeps where it found each library; when any of those places is not in
# the current libraries' folder (another cache key), configure afresh.
fresh=()
if grep -v "^SKARNHOLD_WINDOWS_DEPS:" "$BUILD_DIR/CMakeCache.txt" 2>/dev/null |
  grep -F "$(dirname "$DEPS")/" | grep -qvF "$DEPS/"; then
  fresh=(--fresh)
fi
cmake "${fresh[@]}" -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DSKARNHOLD_WINDOWS_DEPS="$DEPS" \
  -DSKARNHOLD_BUILD_SHELL=OFF -DSKARNHOLD_BUILD_TESTS=OFF ${CMAKE_EXTRA_ARGS:-}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(launcher-invoke stay_running record_arguments install_launcher_update windows_unit_suites)
fi
cmake --build "$BUILD_DIR" ${JOBS:+-j "$JOBS"} --target "${targets[@]}"
