#!/usr/bin/env bash
# "A && pass || fail" reads as if-then-else here: pass only prints.
# shellcheck disable=SC2015
# The busy page test's part inside the virtual X server (1920x1600, two
# windows of 1280x720, one above the other).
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
# The second launcher first, then the first with the window manager.
end_both() {
  local status=$?
  if [ -n "${second_pid:-}" ] &&
    ! stop_and_check "the second launcher" "$second_pid" "$artifacts/busy-page-second.out"; then
    status=1
  fi
  (exit "$status")
  end_session "$artifacts/busy-page-launcher.out"
}
trap end_both EXIT

# Places on the 1280x720 page, relative to the window: a plain stretch of the
# artwork, a blank spot of "Jogar", the close button's icon, a blank spot of
# the error band, and the progress line past the end of "Pronto", where only a
# longer text draws.
readonly artwork="600 150" play_button="1250 396" close_icon="1247 7" error_band="660 322"
readonly progress_tail="140 14 420 388"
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
# The window the looks below are at: its id and where it lies on the screen.
use_window() {
  window="$1"
  eval "$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^X=/window_x=/p; s/^Y=/window_y=/p')"
}
# A window-relative box W H X Y of a screenshot, as its own picture.
# shellcheck disable=SC2154 # use_window sets the window's geometry
crop() {
  convert "$1" -crop "$2x$3+$(($4 + window_x))+$(($5 + window_y))" +repage "$6"
}
# The colour of one window-relative pixel of the last screenshot, as "R G B".
# shellcheck disable=SC2086 # a place is two words, x and y
colour_in_shot() {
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
# Each look below takes a fresh screenshot first.
look() { shot busy-page-now; }
# Whether "Jogar" is drawn enabled: gold at full strength.
play_enabled() { near "$(colour_in_shot "$play_button")" "$gold"; }
# Whether the error band is drawn: dark red.
band_shown() {
  local r g b
  read -r r g b <<<"$(colour_in_shot "$error_band")"
  [ "$r" -gt $((g + 30)) ] && [ "$r" -gt $((b + 30)) ]
}
# Whether the page draws its window buttons: a bright close icon.
page_drawn() {
  # shellcheck disable=SC2086 # a place is two words, x and y
  crop "$artifacts/busy-page-now.png" 20 20 $close_icon "$artifacts/busy-page-close.png"
  [ "$(convert "$artifacts/busy-page-close.png" -colorspace Gray -format '%[fx:int(255*maxima)]' info:)" -gt 180 ]
}
# Whether the progress line holds a longer text than "Pronto": the running
# task's progress, or the text that the launcher runs a task.
task_text_shown() {
  # shellcheck disable=SC2086 # a box is four words
  crop "$artifacts/busy-page-now.png" $progress_tail "$artifacts/busy-page-progress.png"
  [ "$(convert "$artifacts/busy-page-progress.png" -colorspace Gray -format '%[fx:int(255*maxima)]' info:)" -gt 120 ]
}
# The page shows a task it did not start as running: drawn, the task's text,
# "Jogar" disabled. A band seen on the way is counted in band_looks.
band_looks=0
count_band() {
  band_shown || return 0
  band_looks=$((band_looks + 1))
  cp "$artifacts/busy-page-now.png" "$artifacts/busy-page-band.png"
}
shows_task_running() {
  look
  count_band
  page_drawn && task_text_shown && ! play_enabled && ! band_shown
}
# The page is back to the ordinary state of an installed client: "Jogar"
# enabled, no error band.
shows_installed() {
  look
  count_band
  play_enabled && ! band_shown
}
# Waits up to $1 seconds for the check $2 in the current window, which must see
# no error band on the way; says $3 on success, or fails.
expect_within() {
  band_looks=0
  if within "$1" "$2" && [ "$band_looks" -eq 0 ]; then
    pass "$3"
  elif [ "$band_looks" -gt 0 ]; then
    fail "$3: the error band showed on the way (see busy-page-band.png)"
  else
    fail "$3: not seen within $1 s (see busy-page-now.png)"
  fi
}
# Whether the check $2 holds in $1 looks in a row at the current window.
holds() {
  local count="$1"
  for _ in $(seq 1 "$count"); do
    "$2" >/dev/null 2>&1 || return 1
  done
}
download_begun() {
  grep -q '^package$' "$server_log" &&
    [ -n "$(find "$base/temp/downloads" -name '*.zip' -size +0 2>/dev/null)" ]
}
# The launcher's page process, a child named like WebKit's web process.
web_process_of() {
  local child
  for child in $(pgrep -P "$1"); do
    case "$(cat "/proc/$child/comm" 2>/dev/null)" in WebKitWebProces*) echo "$child" ;; esac
  done
}

start_window_manager

touch "$content/slow"
(cd / && exec "$base/skarnhold") >"$artifacts/busy-page-launcher.out" 2>&1 &
launcher_pid=$!
find_launcher_window "$artifacts/busy-page-launcher.out"
first_window="$window"
# The second window below the first: the screen holds both whole.
xdotool windowmove "$first_window" 0 0
use_window "$first_window"
if ! wait_for 60 download_begun; then
  fail "the page's start-up update never began the download"
  exit 1
fi
drawn_now() { look && page_drawn; }
within 20 drawn_now || fail "the page never drew its window buttons"

# A right click over the page: the stretch below and right of the pointer,
# where a menu would open, stays as the page drew it. A menu shows within a
# moment of the click, so its absence is watched for a few seconds.
# shellcheck disable=SC2086 # a place is two words, x and y
xdotool mousemove --window "$window" $artwork
look
# shellcheck disable=SC2086 # a place is two words, x and y
crop "$artifacts/busy-page-now.png" 160 140 $artwork "$crop_before"
menu_drawn() {
  look
  # shellcheck disable=SC2086 # a place is two words, x and y
  crop "$artifacts/busy-page-now.png" 160 140 $artwork "$crop_after"
  changed="$(compare -metric AE -fuzz 3% "$crop_before" "$crop_after" null: 2>&1)"
  ! [ "${changed%% *}" -lt 50 ] 2>/dev/null
}
# shellcheck disable=SC2086 # a place is two words, x and y
xdotool mousemove --window "$window" $artwork click 3
if within 3 menu_drawn; then
  cp "$artifacts/busy-page-now.png" "$artifacts/busy-page-right-click.png"
  fail "a right click changed $changed pixels where a menu opens (see busy-page-right-click.png)"
else
  pass "a right click opens no menu over the page"
fi
xdotool key Escape

# A second window on the same base folder while the first updates: its
# launcher holds no task of its own, and learns of the first one's only when
# it is refused. It shows that task running, with no error of its own.
(cd / && exec "$base/skarnhold") >"$artifacts/busy-page-second.out" 2>&1 &
second_pid=$!
second_window=""
for _ in $(seq 1 600); do
  second_window="$(xdotool search --onlyvisible --name '^Skarnhold$' 2>/dev/null | grep -vx "$first_window" | head -n 1)"
  [ -n "$second_window" ] && break
  sleep 0.1
done
if [ -z "$second_window" ]; then
  fail "no second window showed: $(tail -n 20 "$artifacts/busy-page-second.out")"
  exit 1
fi
xdotool windowmove "$second_window" 0 760
use_window "$second_window"
expect_within 30 shows_task_running "a second window shows the first one's task running, \"Jogar\" disabled"
shot busy-page-second-window

# The page loaded anew in the middle of the update: its process is killed,
# as a crash would end it, and the launcher loads the page again.
use_window "$first_window"
web_process="$(web_process_of "$launcher_pid")"
if [ -z "$web_process" ]; then
  fail "the launcher has no page process of its own to end"
  exit 1
fi
look
band_shown && fail "the error band shows before the page is loaded anew"
kill -KILL "$web_process"
reloaded() {
  local now
  now="$(web_process_of "$launcher_pid")"
  [ -n "$now" ] && [ "$now" != "$web_process" ]
}
within 30 reloaded || fail "the launcher started no new page process after its page's ended"
expect_within 30 shows_task_running "the page loaded anew follows the running update, \"Jogar\" disabled"
shot busy-page-reloaded
# Its start-up goes on after the first look (the self-update check, the
# refused update): the state must hold, not only show once.
band_looks=0
holds 8 shows_task_running && [ "$band_looks" -eq 0 ] &&
  pass "the page loaded anew keeps showing the update running" ||
  fail "the page loaded anew did not keep showing the update running (see busy-page-now.png, busy-page-band.png)"
use_window "$second_window"
band_looks=0
holds 3 shows_task_running && [ "$band_looks" -eq 0 ] &&
  pass "the second window keeps showing the update running" ||
  fail "the second window did not keep showing the update running (see busy-page-now.png, busy-page-band.png)"

# The update ends; both pages must see it without being told, and show the
# installed client with no error on the way.
rm -f "$content/slow"
if wait_for 60 test -e "$base/Game/version.json"; then
  pass "the update ended"
else
  fail "the update did not end"
fi
use_window "$first_window"
expect_within 30 shows_installed "the page loaded anew shows the installed client and no error"
use_window "$second_window"
expect_within 30 shows_installed "the second window shows the installed client and no error"
shot busy-page-end
rm -f "$artifacts/busy-page-now.png" "$artifacts/busy-page-close.png" "$artifacts/busy-page-progress.png" \
  "$crop_before" "$crop_after"
exit $((failures > 0))
