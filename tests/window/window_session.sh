# shellcheck shell=bash
# Sourced by the real-window checks, after they define fail(): waiting for a
# condition, and the window manager every check runs under.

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

# Starts openbox and waits until it manages the screen; its process id is
# left in wm_pid for the caller's cleanup.
start_window_manager() {
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    fail "the window manager did not start"
}

# Waits up to 60 seconds for the launcher's visible window and leaves its id in
# window; on failure says why, shows the launcher's output file $1, and ends
# the check. Debian 12's xdotool ends with an X error when any window vanishes
# while it searches (the web view makes and drops short-lived windows as it
# starts), so the search is repeated rather than left to its own --sync.
find_launcher_window() {
  local output="$1"
  window=""
  for _ in $(seq 1 600); do
    window="$(xdotool search --onlyvisible --name '^Skarnhold$' 2>/dev/null | head -n 1)"
    [ -n "$window" ] && return 0
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$launcher_pid" 2>/dev/null; then
    fail "no visible window titled Skarnhold after 60 s"
  else
    fail "the launcher ended before its window showed"
  fi
  echo "-- the launcher's output:"
  tail -n 40 "$output"
  exit 1
}
