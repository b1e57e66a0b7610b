#!/usr/bin/env bash
# "A && pass || fail" reads as if-then-else here: pass only prints.
# shellcheck disable=SC2015
# One screen of the window test; runs inside the virtual X server.
#   window_checks.sh SKARNHOLD_EXECUTABLE WIDTHxHEIGHT SCREENSHOT
set -uo pipefail

executable="$1"
screen="$2"
screenshot="$3"
screen_width="${screen%x*}"
screen_height="${screen#*x}"
base="$(mktemp -d)"
failures=0
fail() { echo "FAIL [$screen]: $*"; failures=$((failures + 1)); }
pass() { echo "ok   [$screen]: $*"; }

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/sanitizer_checks.sh"

cleanup() {
  local status=$?
  if [ -n "${launcher_pid:-}" ] && ! stop_and_check "the launcher" "$launcher_pid" "$base.log"; then
    status=1
  fi
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  rm -rf "$base" "$base.log"
  exit "$status"
}
trap cleanup EXIT

. "$(cd "$(dirname "$0")" && pwd)/window_session.sh"

start_window_manager

# An empty base folder holding only the executable; started from elsewhere,
# since the base folder is the executable's own.
cp "$executable" "$base/skarnhold"
(cd / && exec "$base/skarnhold") >"$base.log" 2>&1 &
launcher_pid=$!

# From the moment it shows, the window is the page's dark background, never a
# white one waiting for the page to draw: a burst of pictures of its first
# moments, each with next to nothing bright (the drawn page has only its text
# and a few icons).
find_launcher_window "$base.log"
for shot in $(seq 1 10); do
  import -window "$window" "$base.first-$shot.png" 2>/dev/null
done
brightest=0
for shot in $(seq 1 10); do
  [ -f "$base.first-$shot.png" ] || continue
  bright="$(convert "$base.first-$shot.png" -colorspace Gray -threshold 90% -format '%[fx:mean]' info:)"
  if awk "BEGIN { exit !($bright > $brightest) }"; then
    brightest="$bright"
    cp "$base.first-$shot.png" "${screenshot%.png}-first.png"
  fi
done
rm -f "$base".first-*.png
awk "BEGIN { exit !($brightest < 0.05) }" &&
  pass "no white in the window's first moments (brightest share $brightest)" ||
  fail "the window shows white as it opens: $brightest of it bright (${screenshot%.png}-first.png)"

if ! wait_for 60 test -f "$base/launcher-config.json"; then
  fail "the page's start-up call created no launcher-config.json"
  cat "$base.log"
else
  pass "launcher-config.json created by the page's get_state call"
fi
game_dir="$(sed -n 's/.*"gameDirName": *"\([^"]*\)".*/\1/p' "$base/launcher-config.json" 2>/dev/null)"
for folder in "${game_dir:-Game}" Launcher/logs temp/downloads temp/extract; do
  [ -d "$base/$folder" ] && pass "folder $folder exists" || fail "folder $folder is missing"
done

geometry() {
  xwininfo -id "$window" | sed -n 's/^  Width: \([0-9]*\)$/\1/p; s/^  Height: \([0-9]*\)$/\1/p' |
    paste -sd x
}
if [ "$screen_width" -ge 1280 ] && [ "$screen_height" -ge 720 ]; then
  expected="1280x720"
  wait_for 10 sh -c "[ \"\$(xwininfo -id $window | sed -n 's/^  Width: //p')x\$(xwininfo -id $window | sed -n 's/^  Height: //p')\" = $expected ]"
  state="$(xprop -id "$window" _NET_WM_STATE)"
  case "$state" in
    *FULLSCREEN*) fail "full screen on a ${screen} screen: $state" ;;
    *) pass "not full screen" ;;
  esac
else
  expected="$screen"
  wait_for 10 sh -c "xprop -id $window _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN"
  state="$(xprop -id "$window" _NET_WM_STATE)"
  case "$state" in
    *FULLSCREEN*) pass "full screen" ;;
    *) fail "not full screen on a ${screen} screen: $state" ;;
  esac
  wait_for 10 sh -c "[ \"\$(xwininfo -id $window | sed -n 's/^  Width: //p')x\$(xwininfo -id $window | sed -n 's/^  Height: //p')\" = $expected ]"
fi
actual="$(geometry)"
[ "$actual" = "$expected" ] && pass "window is $actual" || fail "window is $actual, expected $expected"

# Undecorated: the window asks for no decorations and the manager drew no frame.
hints="$(xprop -id "$window" _MOTIF_WM_HINTS)"
case "$hints" in
  *"0x2, 0x0, 0x0"*) pass "no decorations asked for" ;;
  *) fail "decorations not turned off: $hints" ;;
esac
extents="$(xprop -id "$window" _NET_FRAME_EXTENTS)"
case "$extents" in
  *"= 0, 0, 0, 0"*) pass "no frame around the window" ;;
  *) fail "the window has a frame: $extents" ;;
esac

# How far the greys of a screenshot's first window-sized stretch spread.
deviation_of() {
  convert "$1" -crop "${actual}+0+0" -colorspace Gray -format '%[fx:standard_deviation]' info: 2>/dev/null ||
    echo 0
}
page_drew() { awk "BEGIN { exit !($(deviation_of "$1") > 0.01) }"; }
# Waits for the page to paint, and keeps that picture of the screen.
if look_until 30 "$screenshot" page_drew; then
  pass "the page drew something (screenshot $screenshot)"
else
  fail "the window looks empty (deviation $(deviation_of "$screenshot"))"
fi

kill -0 "$launcher_pid" 2>/dev/null && pass "the launcher is still running" ||
  fail "the launcher ended early: $(cat "$base.log")"
exit $((failures > 0))
