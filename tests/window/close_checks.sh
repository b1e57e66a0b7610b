#!/usr/bin/env bash
# The close test's part inside the virtual X server (1920x1080).
#   close_checks.sh BASE_FOLDER CONTENT SERVER_LOG LAUNCHER_INVOKE ARTIFACTS_DIR
set -uo pipefail

base="$1"
content="$2"
server_log="$3"
invoke="$4"
artifacts="$5"
game="$base/Game"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok   $*"; }

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/sanitizer_checks.sh"

. "$here/window_session.sh"
trap 'end_session "$artifacts/close-launcher.out"' EXIT

# Gone, or a zombie waiting for this script to collect it.
launcher_ended() { ! ps -o stat= -p "$launcher_pid" | grep -qv '^Z'; }
# The package's download has begun, as often as the server has been asked for it.
download_begun() {
  [ "$(grep -c '^package$' "$server_log")" -ge "$1" ] &&
    [ -n "$(find "$base/temp/downloads" -name '*.zip' -size +0 2>/dev/null)" ]
}
now_ms() { date +%s%3N; }

# The window's close button on the 1280x720 page, relative to the window, and
# the start of the progress bar's track.
readonly close_button="1257 17" progress_start="380 416"
# Whether a screenshot shows the download's progress: gold at the start of the
# bar, drawn once the page has the first few percent of the download.
# shellcheck disable=SC2154 # window_x and window_y come from xdotool's geometry below
progress_shown() {
  local x=$((${progress_start% *} + window_x)) y=$((${progress_start#* } + window_y)) red green blue
  read -r red green blue <<<"$(convert "$1" -format "%[fx:int(255*p{$x,$y}.r)] %[fx:int(255*p{$x,$y}.g)] %[fx:int(255*p{$x,$y}.b)]" info:)"
  [ "$red" -gt 180 ] && [ "$green" -gt 150 ] && [ "$blue" -lt 170 ]
}
# shellcheck disable=SC2086 # a place is two words, x and y
close_window() {
  case "$1" in
    "the page's close button") xdotool mousemove --window "$window" $close_button click 1 ;;
    # openbox closes the active window on Alt+F4, as the user's window manager would.
    "the window manager") xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 ;;
  esac
}

start_window_manager

# The package takes a minute at this rate; the launcher must not wait for it.
touch "$content/slow"
round=0
for way in "the page's close button" "the window manager"; do
  round=$((round + 1))
  echo "== closed by $way"
  (cd / && exec "$base/skarnhold") >"$artifacts/close-launcher.out" 2>&1 &
  launcher_pid=$!
  find_launcher_window "$artifacts/close-launcher.out"
  if ! wait_for 60 download_begun "$round"; then
    fail "the page's start-up update never began the download"
    cat "$artifacts/close-launcher.out"
    exit 1
  fi
  # Well into the download, as a player who gives up on it: the page shows
  # its progress, and with it the buttons that close the window.
  eval "$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^X=/window_x=/p; s/^Y=/window_y=/p')"
  look_until 30 "$artifacts/close-progress.png" progress_shown ||
    fail "the page never showed the download's progress (see close-progress.png)"
  started="$(now_ms)"
  close_window "$way"
  if wait_for 10 launcher_ended; then
    pass "the launcher ended $(($(now_ms) - started)) ms after $way closed its window"
  else
    fail "the launcher still runs 10 s after $way closed its window"
    kill "$launcher_pid" 2>/dev/null
  fi
  status=0
  wait "$launcher_pid" || status=$?
  launcher_pid=""
  check_sanitizer "the launcher" "$status" "$artifacts/close-launcher.out" || failures=$((failures + 1))
  if [ "$status" = 0 ]; then pass "exit status 0"; else fail "exit status $status"; fi
  if [ ! -e "$game/version.json" ]; then
    pass "the update was not carried on to its end"
  else
    fail "the closed launcher finished the update"
  fi
done

# The next update, at full speed, over whatever the closed launchers left.
rm -f "$content/slow"
if "$invoke" --base "$base" update_game >"$artifacts/close-update.out" 2>&1; then
  pass "the next update succeeds"
else
  fail "the next update failed: $(tail -n 5 "$artifacts/close-update.out")"
fi
if diff -r --exclude=version.json "$content/package" "$game" >/dev/null; then
  pass "the game folder holds exactly the package's files"
else
  fail "the game folder differs from the package: $(diff -rq "$content/package" "$game" | head -n 5)"
fi
if grep -q '"installedVersion": "1.0.0"' "$game/version.json" 2>/dev/null; then
  pass "version.json says 1.0.0"
else
  fail "version.json: $(cat "$game/version.json" 2>&1)"
fi
[ "$failures" -eq 0 ] && rm -f "$artifacts/close-progress.png"
exit $((failures > 0))
