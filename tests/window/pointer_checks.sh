#!/usr/bin/env bash
# "A && pass || fail" reads as if-then-else here: pass only prints.
# shellcheck disable=SC2015
# The pointer test's part inside the virtual X server (1920x1080).
#   pointer_checks.sh SKARNHOLD_EXECUTABLE
set -uo pipefail

executable="$1"
base="$(mktemp -d)"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok   $*"; }

cleanup() {
  [ -n "${launcher_pid:-}" ] && kill "$launcher_pid" 2>/dev/null && wait "$launcher_pid" 2>/dev/null
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  rm -rf "$base"
}
trap cleanup EXIT

. "$(cd "$(dirname "$0")" && pwd)/window_session.sh"

start_window_manager

cp "$executable" "$base/skarnhold"
(cd / && exec "$base/skarnhold") >"$base/launcher.out" 2>&1 &
launcher_pid=$!

find_launcher_window "$base/launcher.out"
# The page is up once its start-up call has written the configuration.
wait_for 60 test -f "$base/launcher-config.json" || fail "the page never called get_state"

# "X Y WIDTHxHEIGHT" of the window on the screen.
placement() {
  local info
  info="$(xwininfo -id "$window")"
  printf '%s %s %sx%s\n' \
    "$(sed -n 's/^  Absolute upper-left X: *//p' <<<"$info")" \
    "$(sed -n 's/^  Absolute upper-left Y: *//p' <<<"$info")" \
    "$(sed -n 's/^  Width: *//p' <<<"$info")" "$(sed -n 's/^  Height: *//p' <<<"$info")"
}
# Whether a screenshot shows the page's close icon, bright, at the window's
# top right: the page is drawn and takes the pointer.
page_drawn() {
  local x y size
  read -r x y size <<<"$(placement)"
  [ "$(convert "$1" -crop "20x20+$((x + 1247))+$((y + 7))" +repage -colorspace Gray \
    -format '%[fx:int(255*maxima)]' info:)" -gt 180 ]
}
# The pointer from window-relative (x, y) by (dx, dy) in ten steps, button 1
# held; the pauses are the gesture's own pace, as a hand drags.
drag() {
  xdotool mousemove --window "$window" "$1" "$2" mousedown 1
  sleep 0.3
  for _ in $(seq 1 10); do
    xdotool mousemove_relative -- $(($3 / 10)) $(($4 / 10))
    sleep 0.05
  done
  xdotool mouseup 1
}
maximized() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
placement_is() { [ "$(placement)" = "$1" ]; }
expect_placement() {
  local what="$1" expected="$2" actual
  wait_for 5 placement_is "$expected"
  actual="$(placement)"
  [ "$actual" = "$expected" ] && pass "$what: $actual" || fail "$what: $actual, expected $expected"
}

# A spot on the title strip, clear of the window buttons and the resize edge.
readonly strip_x=400 strip_y=16

look_until 30 "$base/page.png" page_drawn || fail "the page never drew its window buttons"
rm -f "$base/page.png"

read -r x y size <<<"$(placement)"
[ "$size" = "1280x720" ] && pass "the window opens at 1280x720" || fail "the window opens at $size"

# A press and release, then the pointer moves on with no button held. A move
# would follow at once: its absence is watched for two seconds.
xdotool mousemove --window "$window" $strip_x $strip_y click 1
xdotool mousemove_relative -- 60 40
moved_from() { ! placement_is "$1"; }
if wait_for 2 moved_from "$x $y 1280x720"; then
  fail "a plain click on the title strip moved the window: $(placement)"
else
  pass "a plain click on the title strip leaves the window in place"
fi

drag $strip_x $strip_y 100 50
expect_placement "a drag of the title strip moves the window" "$((x + 100)) $((y + 50)) 1280x720"
read -r x y size <<<"$(placement)"

drag 1279 719 200 100
expect_placement "the bottom-right corner resizes the window" "$x $y 1480x820"
drag 1479 819 -400 -300
expect_placement "no smaller than 1280x720" "$x $y 1280x720"
drag 0 0 -50 -30
expect_placement "the top-left corner resizes from the other side" \
  "$((x - 50)) $((y - 30)) 1330x750"
drag 640 749 0 -100
expect_placement "the bottom edge resizes the height only" "$((x - 50)) $((y - 30)) 1330x720"

xdotool mousemove --window "$window" $strip_x $strip_y click --repeat 2 --delay 80 1
wait_for 5 maximized && pass "a double click on the title strip maximises" ||
  fail "a double click did not maximise: $(xprop -id "$window" _NET_WM_STATE)"
expect_placement "maximised over the screen" "0 0 1920x1080"
drag 1919 1079 -300 -200
if wait_for 2 moved_from "0 0 1920x1080"; then
  fail "a maximised window was resized from its corner: $(placement)"
else
  pass "a maximised window has no resize edges"
fi
maximized && pass "still maximised after a press on its corner" || fail "no longer maximised"

xdotool mousemove --window "$window" $strip_x $strip_y click --repeat 2 --delay 80 1
wait_for 5 sh -c "! xprop -id $window _NET_WM_STATE | grep -q MAXIMIZED" &&
  pass "a second double click restores the window" || fail "still maximised"

kill -0 "$launcher_pid" 2>/dev/null && pass "the launcher is still running" ||
  fail "the launcher ended early: $(cat "$base/launcher.out")"
exit $((failures > 0))
