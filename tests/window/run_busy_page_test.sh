#!/usr/bin/env bash
# The page over a busy launcher, in the launcher's real window under a virtual
# X server with a window manager, against a local content server that sends
# the client's package slowly: a right click shows no menu of the web view's;
# a second window on the same base folder and a page loaded anew in the
# middle of the update (its process killed, as a crash would) show the update
# running, never an error, and the installed client once it ends.
#
#   run_busy_page_test.sh SKARNHOLD ARTIFACTS_DIR
set -euo pipefail

launcher="$(realpath "$1")"
artifacts="$2"
mkdir -p "$artifacts"
artifacts="$(realpath "$artifacts")"
here="$(cd "$(dirname "$0")" && pwd)"

for tool in xvfb-run openbox xdotool xprop import convert compare python3 pgrep; do
  command -v "$tool" >/dev/null || { echo "busy page test: $tool is missing (run tools/setup.sh)"; exit 1; }
done

. "$here/sanitizer_checks.sh"

work="$(mktemp -d)"
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A client name of this test's own: an update closes every process named
# like the client.
readonly client=busypagetest.exe
mkdir -p "$work/content"
python3 "$here/slow_content_server.py" "$work/content" "$client" >"$work/server.log" 2>&1 &
server_pid=$!
if ! origin="$("$here/../../tools/demo_server_origin.sh" "$work/server.log" "$server_pid")"; then
  echo "FAIL: the content server did not start: $(cat "$work/server.log")"
  exit 1
fi

"$here/../../tools/demo_base.sh" "$launcher" "$work/base" "$origin"
sed -i "s/\"gameExecutable\": \"vorn.exe\"/\"gameExecutable\": \"$client\"/" \
  "$work/base/launcher-config.json"
grep -q "\"$client\"" "$work/base/launcher-config.json" ||
  { echo "FAIL: the client's name could not be set"; exit 1; }

xvfb-run -a -s "-noreset -screen 0 1920x1600x24" \
  "$here/busy_page_checks.sh" "$work/base" "$work/content" "$work/server.log" "$artifacts"
