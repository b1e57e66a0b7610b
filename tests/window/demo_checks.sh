#!/usr/bin/env bash
# The demo test's part inside the virtual X server (1920x1080).
#   demo_checks.sh BASE_FOLDER DEMO_CONTENT ARTIFACTS_DIR
set -uo pipefail

base="$1"
content="$2"
artifacts="$3"
game="$base/Game"
log="$base/Launcher/logs/launcher.log"
release="$content/game/repair/1.0.2/files"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok   $*"; }
check() {
  local what="$1"
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

here="$(cd "$(dirname "$0")" && pwd)"
. "$here/sanitizer_checks.sh"

. "$(cd "$(dirname "$0")" && pwd)/window_session.sh"
trap 'end_session "$artifacts/demo-launcher.out"' EXIT

# Every file of release 1.0.2, byte for byte, in the game folder.
release_in_place() {
  local file
  while IFS= read -r file; do
    cmp -s "$release/$file" "$game/$file" || return 1
  done < <(cd "$release" && find . -type f | sed 's|^\./||')
}

version_is() {
  grep -q "\"installedVersion\": \"$1\"" "$game/version.json" &&
    grep -q "\"baseVersion\": \"$2\"" "$game/version.json"
}

# The colour of one pixel of a screenshot, window-relative, as "R G B".
# shellcheck disable=SC2154 # window_x and window_y come from xdotool's geometry below
pixel() {
  convert "$1" -format "%[fx:int(255*p{$(($2 + window_x)),$(($3 + window_y))}.r)] %[fx:int(255*p{$(($2 + window_x)),$(($3 + window_y))}.g)] %[fx:int(255*p{$(($2 + window_x)),$(($3 + window_y))}.b)]" info:
}

# Places on the 1280x720 page, relative to the window; "Jogar" is sampled on a
# blank spot.
readonly repair_button="1049 404" play_button="1188 404" progress_end="770 416"
readonly play_blank="1250 396"
# Whether the progress bar of a screenshot is full: gold at its end.
progress_full() {
  local red green blue
  # shellcheck disable=SC2086 # a place is two words, x and y
  read -r red green blue <<<"$(pixel "$1" $progress_end)"
  [ "$red" -gt 180 ] && [ "$green" -gt 150 ] && [ "$blue" -lt 170 ]
}
# Whether "Jogar" of a screenshot is enabled, the page free: gold at full
# strength, or the lighter gold under the pointer that pressed it (a disabled
# one is drawn at half strength either way).
play_enabled() {
  local red green blue
  # shellcheck disable=SC2086 # a place is two words, x and y
  read -r red green blue <<<"$(pixel "$1" $play_blank)"
  [ "$red" -ge 200 ] && [ "$green" -ge 170 ] && [ "$blue" -le 150 ]
}
# shellcheck disable=SC2086 # a place is two words, x and y
click() {
  xdotool mousemove --window "$window" $1 click 1
}

start_window_manager

# Started from elsewhere: the base folder is the executable's own. The demo
# client inherits the environment and stays up for a minute, so that the
# repair finds it running.
(cd / && VORN_DEMO_SECONDS=60 exec "$base/skarnhold") >"$artifacts/demo-launcher.out" 2>&1 &
launcher_pid=$!

find_launcher_window "$artifacts/demo-launcher.out"
eval "$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^X=/window_x=/p; s/^Y=/window_y=/p')"

# The page's start-up: the launcher's update check, then the client's update.
if wait_for 120 version_is 1.0.2 1.0.0; then
  pass "version.json says 1.0.2 over base 1.0.0"
else
  fail "no version 1.0.2 over 1.0.0 after the start-up update: $(cat "$game/version.json" 2>&1)"
  cat "$artifacts/demo-launcher.out"
  exit 1
fi
check "every file of 1.0.2 in place" release_in_place
check "the client executable can be started" test -x "$game/vorn.exe"

for feed in "news:Temporada de inverno aberta" "events:Recarga Premiada" \
  "bosses:Gorvath, o Devorador"; do
  kind="${feed%%:*}"
  check "$kind feed cached" wait_for 20 grep -q "${feed#*:}" "$base/Launcher/$kind.cache.json"
done
if grep -q "indisponivel" "$log" 2>/dev/null; then
  fail "the log reports a feed as unavailable: $(cat "$log")"
else
  pass "no feed reported as unavailable"
fi

# The status band settles once the page has asked for the state again.
if look_until 30 "$artifacts/demo-installed.png" progress_full; then
  pass "the progress bar is full (screenshot demo-installed.png)"
else
  # shellcheck disable=SC2086 # a place is two words, x and y
  fail "the progress bar is not full at its end (colour $(pixel "$artifacts/demo-installed.png" $progress_end))"
fi
look_until 30 "$artifacts/demo-installed.png" play_enabled ||
  fail "\"Jogar\" is not enabled once the update ended (see demo-installed.png)"

# "Jogar" starts the client, which shows that it runs.
click "$play_button"
check "the client started from Jogar" wait_for 20 grep -q "Vorn demo iniciado" "$game/vorn-demo.log"
# The launcher writes its line once the client is started, so the client may
# have written its own first.
check "the log names the started client" wait_for 20 grep -qF "Jogo iniciado: $game/vorn.exe" "$log"
client_pid="$(sed -n 's/.*(pid \([0-9]\+\)).*/\1/p' "$game/vorn-demo.log" 2>/dev/null | tail -n 1)"
# Whether a process runs, by its state: an ended process nobody has reaped yet
# (a zombie) still answers kill -0, and where this test runs as the first
# process of its namespace there may be no init to reap it.
process_runs() {
  local stat state
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  # The state follows the command name, which is in parentheses and may hold
  # spaces or parentheses of its own.
  state="${stat##*) }"
  state="${state%% *}"
  [ "$state" != Z ] && [ "$state" != X ]
}
# Without a process id there is no client to look for.
client_runs() { [ -n "$client_pid" ] && process_runs "$client_pid"; }
client_gone() { [ -n "$client_pid" ] && ! process_runs "$client_pid"; }
check "the client is running" client_runs
# The page has finished the action once its buttons are enabled again.
look_until 30 "$artifacts/demo-now.png" play_enabled ||
  fail "\"Jogar\" is not enabled again after the client started (see demo-now.png)"

# "Reparar" closes the client and brings back a damaged file and a missing one.
printf 'quebrado' >"$game/data/world.dat"
rm -f "$game/data/maps/sul.map"
click "$repair_button"
check "the repair made every file whole again" wait_for 60 release_in_place
check "version.json still says 1.0.2 over 1.0.0" version_is 1.0.2 1.0.0
check "the repair closed the running client" wait_for 10 client_gone
check "the log says the client was closed" \
  grep -q "Processos do cliente finalizados antes da atualizacao." "$log"
if look_until 30 "$artifacts/demo-repaired.png" play_enabled; then
  pass "the page is free after the repair (screenshot demo-repaired.png)"
else
  fail "\"Jogar\" is not enabled again after the repair (see demo-repaired.png)"
fi
[ "$failures" -eq 0 ] && rm -f "$artifacts/demo-now.png"

if process_runs "$launcher_pid"; then
  pass "the launcher is still running"
else
  fail "the launcher ended early: $(cat "$artifacts/demo-launcher.out")"
fi
exit $((failures > 0))
