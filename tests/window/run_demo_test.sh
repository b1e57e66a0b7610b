#!/usr/bin/env bash
# The main road end to end in the launcher's real window: sample content on a
# local demo content server, a fresh base folder pointing at it, and the
# launcher under a virtual X server with a window manager. The page's own
# start-up installs the client and its patches; the test then starts the game
# and repairs a broken file through the page's buttons. Screenshots go to
# ARTIFACTS_DIR for people to look at.
#
#   run_demo_test.sh SKARNHOLD DEMO_SERVER DEMO_CONTENT ARTIFACTS_DIR
set -euo pipefail

launcher="$(realpath "$1")"
server="$(realpath "$2")"
generator="$(realpath "$3")"
artifacts="$4"
mkdir -p "$artifacts"
artifacts="$(realpath "$artifacts")"
here="$(cd "$(dirname "$0")" && pwd)"

for tool in xvfb-run openbox xdotool xprop import convert cmp; do
  command -v "$tool" >/dev/null || { echo "demo test: $tool is missing (run tools/setup.sh)"; exit 1; }
done

. "$here/sanitizer_checks.sh"

work="$(mktemp -d)"
cleanup() {
  local status=$?
  if [ -n "${server_pid:-}" ] &&
    ! stop_and_check "the demo content server" "$server_pid" "$work/server.log"; then
    status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

"$generator" "$work/content" >/dev/null
"$server" "$work/content" >"$work/server.log" 2>&1 &
server_pid=$!
if ! origin="$("$(dirname "$0")/../../tools/demo_server_origin.sh" "$work/server.log" "$server_pid")"; then
  echo "FAIL: the demo content server did not start: $(cat "$work/server.log")"
  exit 1
fi
echo "demo content server at $origin"

"$here/../../tools/demo_base.sh" "$launcher" "$work/base" "$origin"
status=0
xvfb-run -a -e "$work/xvfb.log" -s "-noreset -screen 0 1920x1080x24" \
  "$here/demo_checks.sh" "$work/base" "$work/content" "$artifacts" || status=1
if [ "$status" != 0 ]; then
  # What explains a failure, whichever check it was.
  echo "== the launcher's output (last 60 lines)"
  tail -n 60 "$artifacts/demo-launcher.out" 2>&1
  echo "== the launcher's log"
  cat "$work/base/Launcher/logs/launcher.log" 2>&1
  echo "== the client's log"
  cat "$work/base/Game/vorn-demo.log" 2>&1
  echo "== the virtual X server's errors"
  cat "$work/xvfb.log" 2>&1
fi
echo "== requests served"
tail -n +2 "$work/server.log"
exit "$status"
