#!/usr/bin/env bash
# Builds the launcher (tools/setup.sh) and starts it. The launcher keeps its
# files beside its executable, so it runs from its own folder, run/ beside the
# build: launcher-config.json, Game/, Launcher/ and temp/ appear there.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
RUN_DIR="${RUN_DIR:-run}"
mkdir -p "$RUN_DIR"
cp -f "$BUILD_DIR/src/shell/skarnhold" "$RUN_DIR/skarnhold"
exec "$RUN_DIR/skarnhold"
