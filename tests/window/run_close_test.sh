#!/usr/bin/env bash
# Closing the launcher's real window in the middle of a client download, under
# a virtual X server with a window manager, against a local content server
# that sends the package slowly: the process ends at once whether the page's
# close button or the window manager closes the window, and the next update,
# run from the command tool, installs the client whole.
#
#   run_close_test.sh SKARNHOLD LAUNCHER_INVOKE ARTIFACTS_DIR
set -euo pipefail

launcher="$(realpath "$1")"
invoke="$(realpath "$2")"
artifacts="$3"
mkdir -p "$artifacts"
artifacts="$(realpath "$artifacts")"
here="$(cd "$(dirname "$0")" && pwd)"

for tool in xvfb-run openbox xdotool xprop python3 ps; do
  command -v "$tool" >/dev/null || { echo "close test: $tool is missing (run tools/setup.sh)"; exit 1; }
done

. "$here/sanitizer_checks.sh"

work="$(mktemp -d)"
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/content"
python3 "$here/slow_content_server.py" "$work/content" >"$work/server.log" 2>&1 &
server_pid=$!
if ! origin="$("$here/../../tools/demo_server_origin.sh" "$work/server.log" "$server_pid")"; then
  echo "FAIL: the content server did not start: $(cat "$work/server.log")"
  exit 1
fi

# A client name of this test's own: an update closes every process named
# like the client.
"$here/../../tools/demo_base.sh" "$launcher" "$work/base" "$origin"
sed -i 's/"gameExecutable": "vorn.exe"/"gameExecutable": "closetest.exe"/' \
  "$work/base/launcher-config.json"
grep -q '"closetest.exe"' "$work/base/launcher-config.json" ||
  { echo "FAIL: the client's name could not be set"; exit 1; }

xvfb-run -a -s "-noreset -screen 0 1920x1080x24" \
  "$here/close_checks.sh" "$work/base" "$work/content" "$work/server.log" "$invoke" "$artifacts"
