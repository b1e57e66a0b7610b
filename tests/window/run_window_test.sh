#!/usr/bin/env bash
# The launcher's real window under a virtual X server with a window manager:
# started from an empty base folder it opens undecorated at 1280x720 on a
# 1920x1080 screen and in full screen on a 1024x768 one, loads the page from
# its own table, and the page's start-up call creates the configuration and
# the folder tree. Screenshots go to ARTIFACTS_DIR for people to look at.
#
#   run_window_test.sh SKARNHOLD_EXECUTABLE ARTIFACTS_DIR
set -euo pipefail

executable="$(realpath "$1")"
artifacts="$2"
mkdir -p "$artifacts"
here="$(cd "$(dirname "$0")" && pwd)"

for tool in xvfb-run openbox xdotool xprop xwininfo import convert; do
  command -v "$tool" >/dev/null || { echo "window test: $tool is missing (run tools/setup.sh)"; exit 1; }
done

status=0
for screen in 1920x1080 1024x768; do
  echo "== screen $screen"
  if ! xvfb-run -a -s "-noreset -screen 0 ${screen}x24" \
      "$here/window_checks.sh" "$executable" "$screen" "$artifacts/shell-$screen.png"; then
    status=1
  fi
done
exit "$status"
