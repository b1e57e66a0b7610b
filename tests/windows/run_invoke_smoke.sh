#!/usr/bin/env bash
# The Windows launcher-invoke.exe under Wine against the demo content server
# on 127.0.0.1 (Wine shares the host's loopback): install with patches, state,
# feeds, video settings and repair, in a base folder given as a Windows path.
#
#   tests/windows/run_invoke_smoke.sh LAUNCHER_INVOKE_EXE DEMO_SERVER DEMO_CONTENT WORK_FOLDER
set -euo pipefail
invoke_exe="$(realpath "$1")"
server="$2"
generator="$3"
work="$(realpath -m "$4")"
wine=("${SKARNHOLD_WINE:-/usr/lib/wine/wine64}")
# With the address layout fixed where the system allows it: a randomized one
# now and then puts Wine's loader heap where Windows's shared data must go,
# and the program ends at once with 1 and no word.
if setarch -R true 2>/dev/null; then
  wine=(setarch -R "${wine[@]}")
fi

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="${WINEPREFIX:-$work/wine-prefix}"
export WINEDEBUG=-all
"$generator" "$work/content" >/dev/null

"$server" "$work/content" >"$work/server.log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
if ! origin="$("$(dirname "$0")/../../tools/demo_server_origin.sh" "$work/server.log" "$server_pid")"; then
  echo "smoke: the demo server did not start" >&2
  exit 1
fi

"$(dirname "$0")/../../tools/demo_base.sh" "$invoke_exe" "$work/base" "$origin"
# Wine sees the host's root as drive Z:.
windows_base="Z:${work//\//\\}\\base"

failures=0
# Runs the calls; the output must hold every expected line fragment.
check() {
  local label="$1" expected="$2"
  shift 2
  local output status=0
  output="$("${wine[@]}" "$invoke_exe" --base "$windows_base" "$@" 2>"$work/stderr")" || status=$?
  local fragment
  while IFS= read -r fragment; do
    [ -z "$fragment" ] && continue
    if ! grep -qF -- "$fragment" <<<"$output"; then
      echo "smoke: $label: no line with: $fragment" >&2
      echo "$output" | tail -n 20 >&2
      cat "$work/stderr" >&2
      failures=$((failures + 1))
      return
    fi
  done <<<"$expected"
  echo "smoke: $label: ok (exit $status)"
}

escaped_base="Z:${work//\//\\\\}\\\\base"
check "update installs the client and both patches" \
  'reply 0 ok {"installedVersion":"1.0.2"' update_game
check "state names the Windows folders" \
  "reply 0 ok {\"baseDir\":\"$escaped_base\""$'\n''"installedVersion":"1.0.2"' get_state
check "feeds" 'reply 0 ok {"news":' get_content
check "repair" 'reply 0 ok' repair_game
check "video settings" 'reply 0 ok {"resolution":' get_settings
check "an unsafe link is refused" 'reply 0 err' 'open_url={"url":"file:///etc/passwd"}'

if [ "$failures" -gt 0 ]; then
  echo "smoke: $failures failed" >&2
  exit 1
fi
echo "smoke: all passed"
