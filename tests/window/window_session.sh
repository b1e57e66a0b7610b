# shellcheck shell=bash
# Sourced by the real-window checks, after they define fail(): waiting for a
# condition, and the window manager every check runs under. The X servers are
# started with -noreset: the short xprop and xdotool clients would otherwise
# reset the server as they leave, and a client connecting during that reset
# cannot open the display.

# Wait up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds="$1"
  shift
  for _ in $(seq 1 $((seconds * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# The exit trap of a check that runs the launcher: stops the launcher still
# running (a sanitizer finding in its output file $1 fails the check) and the
# window manager, keeping the check's own exit status otherwise.
# shellcheck disable=SC2154 # the sourcing check sets launcher_pid and wm_pid
end_session() {
  local status=$?
  if [ -n "${launcher_pid:-}" ] && ! stop_and_check "the launcher" "$launcher_pid" "$1"; then
    status=1
  fi
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  exit "$status"
}

# Starts openbox and waits until it manages the screen; its process id is
# left in wm_pid for the caller's cleanup.
start_window_manager() {
  local output
  output="$(mktemp)"
  openbox --sm-disable >"$output" 2>&1 &
  wm_pid=$!
  if ! wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'; then
    kill -0 "$wm_pid" 2>/dev/null || echo "-- openbox ended"
    fail "the window manager did not start on $DISPLAY: $(cat "$output")"
  fi
  rm -f "$output"
}

# Waits up to 60 seconds for the launcher's visible window and leaves its id in
# window; on failure says why, shows the launcher's output file $1, and ends
# the check. Debian 12's xdotool ends with an X error when any window vanishes
# while it searches (the web view makes and drops short-lived windows as it
# starts), so the search is repeated rather than left to its own --sync.
# shellcheck disable=SC2154 # the sourcing check sets launcher_pid
find_launcher_window() {
  local output="$1" search_errors
  search_errors="$(mktemp)"
  window=""
  for _ in $(seq 1 600); do
    window="$(xdotool search --onlyvisible --name '^Skarnhold$' 2>"$search_errors" | head -n 1)"
    [ -n "$window" ] && rm -f "$search_errors" && return 0
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$launcher_pid" 2>/dev/null; then
    fail "no visible window titled Skarnhold after 60 s"
  else
    fail "the launcher ended before its window showed"
  fi
  echo "-- the last search said: $(cat "$search_errors")"
  echo "-- the launcher's output:"
  tail -n 40 "$output"
  rm -f "$search_errors"
  exit 1
}

# look_until SECONDS PICTURE CHECK [ARGS...]: takes screenshots of the screen
# into PICTURE until CHECK PICTURE ARGS... succeeds, and fails once SECONDS
# have passed however long each look takes (a screenshot can take a second on
# a loaded machine). A check looks only at what it waited for; PICTURE keeps
# the last look.
look_until() {
  local deadline=$((SECONDS + $1)) picture="$2"
  shift 2
  while :; do
    if import -window root "$picture" 2>/dev/null && "$1" "$picture" "${@:2}" >/dev/null 2>&1; then
      return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# never_within SECONDS PICTURE CHECK [ARGS...]: the same looks for what must
# not show. An absence can only be watched for a while: this succeeds once
# SECONDS have passed without CHECK succeeding.
never_within() { ! look_until "$@"; }

# lacks PICTURE CHECK [ARGS...]: whether CHECK PICTURE ARGS... fails, for
# waiting with look_until until something has gone.
lacks() { ! "$2" "$1" "${@:3}"; }
