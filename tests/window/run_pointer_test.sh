#!/usr/bin/env bash
# The frameless window under the pointer, in the launcher's real window under a
# virtual X server with a window manager: its edges resize it, its title strip
# moves it only while the button is held, a double click maximises it.
#
#   run_pointer_test.sh SKARNHOLD_EXECUTABLE
set -euo pipefail

executable="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"

for tool in xvfb-run openbox xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "pointer test: $tool is missing (run tools/setup.sh)"; exit 1; }
done

xvfb-run -a -s "-noreset -screen 0 1920x1080x24" "$here/pointer_checks.sh" "$executable"
