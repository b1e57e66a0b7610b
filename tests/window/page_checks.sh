#!/usr/bin/env bash
# "A && pass || fail" reads as if-then-else here: pass only prints.
# shellcheck disable=SC2015
# One screen of the page test; runs inside the virtual X server.
#   page_checks.sh BASE_FOLDER LAUNCHER_INVOKE WIDTHxHEIGHT ARTIFACTS_DIR
# On a 1920x1080 screen the window is 1280x720: the settings dialog. On a
# 1024x768 screen it is full screen and the page narrow: the wheel, and the
# dialog whole on the screen.
set -uo pipefail

base="$1"
invoke="$2"
screen="$3"
artifacts="$4"
here="$(cd "$(dirname "$0")" && pwd)"
failures=0
fail() { echo "FAIL [$screen]: $*"; failures=$((failures + 1)); }
pass() { echo "ok   [$screen]: $*"; }

cleanup() {
  [ -n "${launcher_pid:-}" ] && kill "$launcher_pid" 2>/dev/null && wait "$launcher_pid" 2>/dev/null
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
}
trap cleanup EXIT

. "$(cd "$(dirname "$0")" && pwd)/window_session.sh"

# The colour of one pixel of a screenshot, window-relative, as "R G B".
# shellcheck disable=SC2154 # the window's geometry comes from xdotool below
pixel() {
  local x=$(($2 + window_x)) y=$(($3 + window_y))
  convert "$1" -format "%[fx:int(255*p{$x,$y}.r)] %[fx:int(255*p{$x,$y}.g)] %[fx:int(255*p{$x,$y}.b)]" info:
}
# The darkest and the brightest grey of a window-relative box W H X Y.
# shellcheck disable=SC2154 # the window's geometry comes from xdotool below
grey_range() {
  convert "$1" -crop "$2x$3+$(($4 + window_x))+$(($5 + window_y))" +repage -colorspace Gray \
    -format "%[fx:int(255*minima)] %[fx:int(255*maxima)]" info:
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
# Whether the window-relative pixel X Y of a screenshot is within 6 of "R G B".
pixel_near() { near "$(pixel "$1" "$2" "$3")" "$4"; }
# Whether the window-relative pixel X Y of a screenshot is dark red: the error band.
band_at() {
  local r g b
  read -r r g b <<<"$(pixel "$1" "$2" "$3")"
  [ "$r" -gt $((g + 30)) ] && [ "$r" -gt $((b + 30)) ]
}
# Whether a screenshot shows a tooltip below the screen point X Y: GTK draws
# it on pure black, which nothing of the page there is.
tooltip_below() {
  [ "$(convert "$1" -crop "130x40+$(($2 - 60))+$(($3 + 20))" +repage -fill white +opaque black \
    -format '%[fx:int(100*(1-mean))]' info:)" -gt 20 ]
}
tooltip_below_pointer() {
  local X Y
  eval "$(xdotool getmouselocation --shell | sed -n 's/^[XY]=/&/p')"
  tooltip_below "$1" "$X" "$Y"
}
# shellcheck disable=SC2086 # a place is two words, x and y
click() { xdotool mousemove --window "$window" $1 click 1; }
# shellcheck disable=SC2086 # a place is two words, x and y
wheel() { xdotool mousemove --window "$window" $1 click --repeat 3 --delay 60 "$2"; }
# How far the page moved up between two screenshots, seen in the window's column 8.
# shellcheck disable=SC2154 # the window's geometry comes from xdotool below
moved() {
  python3 "$here/page_shift.py" "$1" "$2" $((8 + window_x)) $((40 + window_y)) \
    $((window_y + window_height))
}
# Whether a screenshot shows the page at rest: as the look before it (kept in
# page-last.png), so a scroll under way is not taken for its end.
at_rest() {
  local same=1
  [ -f "$artifacts/page-last.png" ] && [ "$(moved "$artifacts/page-last.png" "$1")" = 0 ] && same=0
  cp "$1" "$artifacts/page-last.png"
  return "$same"
}
# Whether a screenshot shows the page at rest, scrolled "down" or "up" ($3)
# from the picture $2.
scrolled() {
  local shift_px
  at_rest "$1" || return 1
  if [ "$3" = down ]; then shift_px="$(moved "$2" "$1")"; else shift_px="$(moved "$1" "$2")"; fi
  [ "$shift_px" -gt 0 ]
}
# Whether a screenshot shows the page at rest at its top, as in the picture $2,
# or at rest away from it.
at_top() { at_rest "$1" && [ "$(moved "$2" "$1")" = 0 ]; }
away_from_top() { at_rest "$1" && [ "$(moved "$2" "$1")" != 0 ]; }
# Whether a screenshot shows the page over the whole 1920x1080 screen: the
# close icon bright at the screen's top right.
drawn_maximised() {
  [ "$(convert "$1" -crop "20x20+1877+7" +repage -colorspace Gray -format '%[fx:int(255*maxima)]' info:)" -gt 180 ]
}

start_window_manager

(cd / && exec "$base/skarnhold") >"$artifacts/page-launcher-$screen.out" 2>&1 &
launcher_pid=$!
find_launcher_window "$artifacts/page-launcher-$screen.out"
if [ "$screen" = 1024x768 ]; then
  wait_for 10 sh -c "xprop -id $window _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN" ||
    fail "not full screen on a 1024x768 screen"
  band="28 366"
else
  band="660 322"
fi
# The page's start-up: the update fails at the closed port and says so in the
# error band. Read with each look: the window may still be placed.
started_up() {
  eval "$(xdotool getwindowgeometry --shell "$window" |
    sed -n 's/^X=/window_x=/p; s/^Y=/window_y=/p; s/^HEIGHT=/window_height=/p')"
  # shellcheck disable=SC2086 # a place is two words, x and y
  band_at "$1" $band
}
look_until 60 "$artifacts/page-start-$screen.png" started_up ||
  fail "the page's start-up did not end in its error band (see page-start-$screen.png)"

readonly gold="214 183 106"

if [ "$screen" = 1920x1080 ]; then
  # Places on the 1280x720 page, relative to the window.
  readonly settings_button="836 404" resolution="476 242" resolution_blank="560 242"
  readonly first_option_blank="560 286" first_option_text="90 20 328 277"
  readonly current_option="560 461" option_1366="476 391" save_button="891 564"
  readonly dialog_blank="41 44 50"
  # A tooltip shows over the button the pointer rests on...
  # shellcheck disable=SC2086 # a place is two words, x and y
  xdotool mousemove --window "$window" $settings_button
  look_until 10 "$artifacts/tooltip-$screen.png" tooltip_below_pointer &&
    pass "\"Configurações\" shows its tooltip under a resting pointer" ||
    fail "no tooltip under the pointer resting on \"Configurações\" (see tooltip-$screen.png)"
  xdotool mousemove --window "$window" 640 20
  # shellcheck disable=SC2086 # a place is two words, x and y
  look_until 10 "$artifacts/tooltip-$screen.png" lacks tooltip_below \
    $((${settings_button% *} + window_x)) $((${settings_button#* } + window_y)) ||
    fail "the tooltip stays after the pointer left its button (see tooltip-$screen.png)"
  # ...but not once the button is used: the dialog opens under the pointer
  # and GTK shows a tooltip half a second after the pointer stops.
  click "$settings_button"
  # shellcheck disable=SC2086 # a place is two words, x and y
  look_until 20 "$artifacts/settings-dialog-1280x720.png" pixel_near $resolution_blank "$dialog_blank" ||
    fail "the settings dialog did not open (see settings-dialog-1280x720.png)"
  never_within 3 "$artifacts/tooltip-$screen.png" tooltip_below_pointer &&
    pass "no tooltip over the dialog that \"Configurações\" opened" ||
    fail "the tooltip of \"Configurações\" shows over the dialog (see tooltip-$screen.png)"
  xdotool mousemove --window "$window" 640 20 # no hover, no tooltip
  # shellcheck disable=SC2086 # a place is two words, x and y
  never_within 1 "$artifacts/tooltip-$screen.png" tooltip_below_pointer
  import -window root "$artifacts/settings-dialog-1280x720.png"
  # #ffffff14 over the dialog's #171a21, with the light text on it.
  # shellcheck disable=SC2086 # a place is two words, x and y
  colour="$(pixel "$artifacts/settings-dialog-1280x720.png" $resolution_blank)"
  near "$colour" "41 44 50" && pass "a closed list is drawn #eef2f6 on #ffffff14 (${colour})" ||
    fail "a closed list is drawn on $colour, not on the dialog's #ffffff14"
  read -r darkest brightest <<<"$(grey_range "$artifacts/settings-dialog-1280x720.png" 100 20 326 232)"
  [ "$darkest" -lt 70 ] && [ "$brightest" -gt 200 ] &&
    pass "the chosen resolution reads light on dark (grey $darkest to $brightest)" ||
    fail "the chosen resolution cannot be read (grey $darkest to $brightest)"

  click "$resolution"
  xdotool mousemove --window "$window" 640 20
  open_shot="$artifacts/settings-list-open-1280x720.png"
  # shellcheck disable=SC2086 # a place is two words, x and y
  look_until 20 "$open_shot" pixel_near $first_option_blank "242 242 242"
  # shellcheck disable=SC2086 # a place is two words, x and y
  colour="$(pixel "$open_shot" $first_option_blank)"
  near "$colour" "242 242 242" && pass "the open list's options are on #f2f2f2" ||
    fail "the open list's first option is on $colour, not on #f2f2f2"
  # shellcheck disable=SC2086 # a place is two words, x and y
  read -r darkest brightest <<<"$(grey_range "$open_shot" $first_option_text)"
  [ "$darkest" -lt 60 ] && pass "its text is dark (grey $darkest)" ||
    fail "the first option's text is not dark (grey $darkest to $brightest)"
  # shellcheck disable=SC2086 # a place is two words, x and y
  colour="$(pixel "$open_shot" $current_option)"
  near "$colour" "$gold" && pass "the current option, 1920x1080, is marked in gold" ||
    fail "the current option is drawn on $colour, not in gold"

  # A choice made in the real web view reaches the client's settings.
  click "$option_1366"
  # shellcheck disable=SC2086 # a place is two words, x and y
  look_until 20 "$artifacts/settings-list-closed.png" \
    lacks pixel_near $first_option_blank "242 242 242" ||
    fail "the list did not close on a choice (see settings-list-closed.png)"
  click "$save_button"
  if wait_for 10 sh -c "'$invoke' --base '$base' get_settings | grep -Eq '\"resolution\": ?\"1366x768\"'"; then
    pass "1366x768 chosen from the list and saved"
  else
    fail "the resolution chosen from the list was not saved: $("$invoke" --base "$base" get_settings)"
  fi

  # The window grows under a pointer that stays where "Maximizar" was: no
  # tooltip of it shows there, after a first maximising or one after a restore.
  # shellcheck disable=SC2086 # a place is two words, x and y
  look_until 20 "$artifacts/page-now-$screen.png" lacks pixel_near $resolution_blank "$dialog_blank" ||
    fail "the dialog did not close on \"Salvar\" (see page-now-$screen.png)"
  maximised() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
  for round in first "after a restore"; do
    if [ "$round" != first ]; then
      click "1851 17" # "Maximizar" of the maximised window, which restores it
      wait_for 10 sh -c "! xprop -id $window _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ" ||
        fail "\"Maximizar\" did not restore the maximised window"
      look_until 20 "$artifacts/page-now-$screen.png" lacks drawn_maximised ||
        fail "the page was not drawn in the restored window (see page-now-$screen.png)"
      xdotool mousemove --window "$window" 1000 100
      look_until 10 "$artifacts/tooltip-$screen.png" lacks tooltip_below_pointer ||
        fail "a tooltip stays over the restored window (see tooltip-$screen.png)"
    fi
    click "1211 17" # "Maximizar"
    wait_for 10 maximised ||
      fail "\"Maximizar\" did not maximise the window: $(xprop -id "$window" _NET_WM_STATE)"
    look_until 20 "$artifacts/page-now-$screen.png" drawn_maximised ||
      fail "the page was not drawn over the maximised window (see page-now-$screen.png)"
    never_within 3 "$artifacts/tooltip-$screen.png" tooltip_below_pointer &&
      pass "no tooltip of \"Maximizar\" in the window maximised ($round)" ||
      fail "the tooltip of \"Maximizar\" shows in the window maximised ($round) (see tooltip-$screen.png)"
  done
else
  readonly artwork="500 200" status_band="200 470" lower_panel="500 650"
  top="$artifacts/narrow-page-top.png"
  cp "$artifacts/page-start-$screen.png" "$top"
  # Each wheel turn starts from the picture before it, taken once the page
  # has come to rest. The lower point lies over "Noticias" at first, then over
  # "Eventos", then over "Bosses".
  previous="$top"
  step=0
  for where in "artwork:$artwork:5" "artwork:$artwork:4" "status band:$status_band:5" \
    "status band:$status_band:4" "Noticias:$lower_panel:5" "Eventos:$lower_panel:5" \
    "Bosses:$lower_panel:5"; do
    IFS=: read -r name point button <<<"$where"
    step=$((step + 1))
    way=down
    [ "$button" = 4 ] && way=up
    wheel "$point" "$button"
    picture="$artifacts/narrow-page-$step.png"
    if look_until 10 "$picture" scrolled "$previous" "$way"; then
      if [ "$way" = down ]; then shift_px="$(moved "$previous" "$picture")"; else shift_px="$(moved "$picture" "$previous")"; fi
      pass "the wheel over the $name scrolls the page $way (${shift_px}px)"
    else
      fail "the wheel over the $name did not scroll the page $way"
    fi
    previous="$picture"
  done
  mv "$previous" "$artifacts/narrow-page-bottom.png"
  # The buttons are see-through: what stays is their bright icons at the top right.
  for picture in narrow-page-top narrow-page-bottom; do
    read -r darkest brightest <<<"$(grey_range "$artifacts/$picture.png" 20 20 990 7)"
    [ "$brightest" -gt 180 ] && pass "the close button is drawn at the top right ($picture)" ||
      fail "no close button at the top right of $picture (grey $darkest to $brightest)"
  done
  rm -f "$artifacts"/narrow-page-[0-9]*.png

  # The dialog fits the screen whole: "Salvar" stands in the window unscrolled.
  # The settings button is pressed where it stands at the page's top, once
  # the page has come back there.
  for _ in 1 2 3; do wheel "$artwork" 4; done
  look_until 20 "$artifacts/page-now-$screen.png" at_top "$top" ||
    fail "the wheel did not bring the page back to its top (see page-now-$screen.png)"
  click "562 490"
  xdotool mousemove --window "$window" 500 720
  if look_until 20 "$artifacts/settings-dialog-1024x768.png" pixel_near 815 575 "$gold"; then
    pass "the dialog fits the screen, \"Salvar\" in reach without the wheel"
  else
    fail "\"Salvar\" is not where the whole dialog puts it (colour $(pixel "$artifacts/settings-dialog-1024x768.png" 815 575) there)"
  fi

  # The window buttons answer at the foot of the page too.
  click "590 575" # "Cancelar"
  look_until 20 "$artifacts/page-now-$screen.png" lacks pixel_near 815 575 "$gold" ||
    fail "\"Cancelar\" did not close the dialog (see page-now-$screen.png)"
  wheel "$lower_panel" 5
  wheel "$lower_panel" 5
  look_until 20 "$artifacts/page-now-$screen.png" away_from_top "$top" ||
    fail "the wheel did not take the page down to its foot (see page-now-$screen.png)"
  click "909 17" # "Minimizar"
  wait_for 10 sh -c "xprop -id $window _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN" &&
    pass "\"Minimizar\" minimises the window from the foot of the page" ||
    fail "\"Minimizar\" did not minimise the window: $(xprop -id "$window" _NET_WM_STATE)"
fi

rm -f "$artifacts/page-last.png"
[ "$failures" -eq 0 ] && rm -f "$artifacts/page-now-$screen.png" "$artifacts/tooltip-$screen.png" \
  "$artifacts/settings-list-closed.png" "$artifacts/page-start-$screen.png"
kill -0 "$launcher_pid" 2>/dev/null && pass "the launcher is still running" ||
  fail "the launcher ended early: $(cat "$artifacts/page-launcher-$screen.out")"
[ "$failures" -eq 0 ] && rm -f "$artifacts/page-launcher-$screen.out"
exit $((failures > 0))
