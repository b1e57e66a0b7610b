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
