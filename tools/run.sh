#!/usr/bin/env bash
# Sets everything up (tools/setup.sh) and starts the launcher.
#
#   tools/run.sh                    against a local demo content server
#   tools/run.sh --default-server   against the built-in content server
#
# The launcher keeps its files beside its executable, so each way has a base
# folder of its own under run/ (run/demo, run/default), where
# launcher-config.json, Game/, Launcher/ and temp/ appear.
#
# The demo: sample content (a client 1.0.0 with the patches 1.0.1 and 1.0.2,
# the feeds) is generated into build/demo-content, served on 127.0.0.1 by
# skarnhold-demo-server while the launcher runs, and the demo base folder's
# launcher-config.json points at it. The launcher's own update check always
# asks the built-in server; where that cannot be reached the page goes on with
# the game's update, which clears that error as it starts.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=demo
case "${1:-}" in
  "") ;;
  --default-server) mode=default ;;
  *)
    echo "usage: tools/run.sh [--default-server]" >&2
    exit 2
    ;;
esac

tools/setup.sh
# The dev preset's folder, which tools/setup.sh has just built.
BUILD_DIR=build
RUN_DIR="${RUN_DIR:-run}"
launcher="$BUILD_DIR/src/shell/skarnhold"

if [ "$mode" = default ]; then
  mkdir -p "$RUN_DIR/default"
  cp -f "$launcher" "$RUN_DIR/default/skarnhold"
  exec "$RUN_DIR/default/skarnhold"
fi

content="$BUILD_DIR/demo-content"
generator="$BUILD_DIR/tools/skarnhold-demo-content"
if [ ! -f "$content/game/manifest.json" ] || [ "$generator" -nt "$content/game/manifest.json" ]; then
  "$generator" "$content"
fi

mkdir -p "$RUN_DIR"
server_log="$RUN_DIR/demo-server.log"
"$BUILD_DIR/tools/skarnhold-demo-server" "$content" >"$server_log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT

if ! origin="$(tools/demo_server_origin.sh "$server_log" "$server_pid")"; then
  echo "run: the demo content server did not start:" >&2
  cat "$server_log" >&2
  exit 1
fi
echo "run: demo content server at $origin (requests logged in $server_log)"

tools/demo_base.sh "$launcher" "$RUN_DIR/demo" "$origin"
status=0
"$RUN_DIR/demo/skarnhold" || status=$?
exit "$status"
