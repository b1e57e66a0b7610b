#!/usr/bin/env bash
# "A && pass || fail" reads as if-then-else here: pass only prints.
# shellcheck disable=SC2015
# The busy page test's part inside the virtual X server (1920x1080, a window
# of 1280x720).
#   busy_page_checks.sh BASE_FOLDER CONTENT SERVER_LOG ARTIFACTS_DIR
set -uo pipefail

base="$1"
content="$2"
server_log="$3"
artifacts="$4"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok   $*"; }

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/sanitizer_checks.sh"

. "$here/window_session.sh"
trap 'end_session "$artifacts/busy-page-launcher.out"' EXIT

# Places on the 1280x720 page, relative to the window: a plain stretch of the
# artwork, a blank spot of "Jogar", the close button's icon, and a blank spot
# of the error band.
readonly artwork="600 150" play_button="1250 396" close_icon="1247 7" error_band="660 322"
readonly gold="214 183 106"
readonly crop_before="$artifacts/busy-page-crop-before.png" crop_after="$artifacts/busy-page-crop-after.png"

shot() { import -window root "$artifacts/$1.png"; }
# Like wait_for, but bounded in seconds however long each look takes: a
# screenshot can take a second on a busy machine.
within() {
  local deadline=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -lt "$deadline" ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
# A window-relative box W H X Y of a screenshot, as its own picture.
# shellcheck disable=SC2154 # the window's geometry comes from xdotool below
crop() {
  convert "$1" -crop "$2x$3+$(($4 + window_x))+$(($5 + window_y))" +repage "$6"
}
# The colour of one window-relative pixel of a fresh screenshot, as "R G B".
# shellcheck disable=SC2086 # a place is two words, x and y
colour_at() {
  shot busy-page-now
  set -- $1
  convert "$artifacts/busy-page-now.png" -format \
    "%[fx:int(255*p{$(($1 + window_x)),$(($2 + window_y))}.r)] %[fx:int(255*p{$(($1 + window_x)),$(($2 + window_y))}.g)] %[fx:int(255*p{$(($1 + window_x)),$(($2 + window_y))}.b)]" info:
}
# Whether the colour "R G B" is within 6 of the expected one in each channel.
near() {
  local r g b er eg eb
  read -r r g b <<<"$1"
  read -r er eg eb <<<"$2"
  for d in $((r - er)) $((g - eg)) $((b - eb)); do
    [ "${d#-}" -le 6 ] || return 1
  done
}
# Whether "Jogar" is drawn enabled: gold at full strength.
play_enabled() { near "$(colour_at "$play_button")" "$gold"; }
# Whether the error band is drawn: dark red.
band_shown() {
  local r g b
  read -r r g b <<<"$(colour_at "$error_band")"
  [ "$r" -gt $((g + 30)) ] && [ "$r" -gt $((b + 30)) ]
}
# Whether the page draws its window buttons: a bright close icon.
page_drawn() {
  shot busy-page-now
  crop "$artifacts/busy-page-now.png" 20 20 "${close_icon% *}" "${close_icon#* }" "$artifacts/busy-page-close.png"
  [ "$(convert "$artifacts/busy-page-close.png" -colorspace Gray -format '%[fx:int(255*maxima)]' info:)" -gt 180 ]
}
download_begun() {
  grep -q '^package$' "$server_log" &&
    [ -n "$(find "$base/temp/downloads" -name '*.zip' -size +0 2>/dev/null)" ]
}

start_window_manager

touch "$content/slow"
(cd / && exec "$base/skarnhold") >"$artifacts/busy-page-launcher.out" 2>&1 &
launcher_pid=$!
find_launcher_window "$artifacts/busy-page-launcher.out"
eval "$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^X=/window_x=/p; s/^Y=/window_y=/p')"
if ! wait_for 60 download_begun; then
  fail "the page's start-up update never began the download"
  exit 1
fi
within 20 page_drawn || fail "the page never drew its window buttons"

# A right click over the page: the stretch below and right of the pointer,
# where a menu would open, stays as the page drew it.
# shellcheck disable=SC2086 # a place is two words, x and y
xdotool mousemove --window "$window" $artwork
sleep 0.5
shot busy-page-before-click
# shellcheck disable=SC2086 # a place is two words, x and y
xdotool mousemove --window "$window" $artwork click 3
sleep 1.5
shot busy-page-right-click
# shellcheck disable=SC2086 # a place is two words, x and y
crop "$artifacts/busy-page-before-click.png" 160 140 $artwork "$crop_before"
# shellcheck disable=SC2086 # a place is two words, x and y
crop "$artifacts/busy-page-right-click.png" 160 140 $artwork "$crop_after"
changed="$(compare -metric AE -fuzz 3% "$crop_before" "$crop_after" null: 2>&1)"
[ "${changed%% *}" -lt 50 ] 2>/dev/null && pass "a right click opens no menu over the page" ||
  fail "a right click changed $changed pixels where a menu opens (see busy-page-right-click.png)"
xdotool key Escape

# The page loaded anew in the middle of the update: its process is killed,
# as a crash would end it, and the launcher loads the page again.
web_process=""
for child in $(pgrep -P "$launcher_pid"); do
  case "$(cat "/proc/$child/comm" 2>/dev/null)" in WebKitWebProces*) web_process="$child" ;; esac
done
if [ -z "$web_process" ]; then
  fail "the launcher has no page process of its own to end"
  exit 1
fi
band_shown && fail "the error band shows before the page is loaded anew"
kill -KILL "$web_process"
# The page loaded anew runs its start-up again, whose update the launcher
# refuses while its own goes on: the error band says so.
if within 30 band_shown; then
  pass "the page is loaded anew after its process ended"
else
  fail "the page was not loaded anew after its process ended (see busy-page-now.png)"
fi
play_enabled && fail "\"Jogar\" is enabled while the launcher still updates the client" ||
  pass "the page loaded during the update is busy"

# The update ends; the page must see it without being told.
rm -f "$content/slow"
if wait_for 60 test -e "$base/Game/version.json"; then
  pass "the update ended"
else
  fail "the update did not end"
fi
if within 20 play_enabled; then
  pass "the page is free again once the update ends: \"Jogar\" is enabled"
else
  fail "the page stays busy after the update ended (\"Jogar\" drawn $(colour_at "$play_button"))"
fi
shot busy-page-end
rm -f "$artifacts/busy-page-now.png" "$artifacts/busy-page-close.png" "$crop_before" "$crop_after"
exit $((failures > 0))
