#!/usr/bin/env bash
# The page as the real web view draws it, in the launcher's window under a
# virtual X server with a window manager: the settings dialog's drop-down lists
# at 1280x720, and a narrow page (a 1024x768 screen, where the window goes full
# screen) scrolled by the wheel, with the dialog whole on the screen. The launcher's addresses point at a closed
# port on 127.0.0.1, so the feeds stay empty and nothing leaves the machine.
# Screenshots go to ARTIFACTS_DIR for people to look at.
#
#   run_page_test.sh SKARNHOLD LAUNCHER_INVOKE ARTIFACTS_DIR
set -euo pipefail

launcher="$(realpath "$1")"
invoke="$(realpath "$2")"
artifacts="$3"
mkdir -p "$artifacts"
artifacts="$(realpath "$artifacts")"
here="$(cd "$(dirname "$0")" && pwd)"

for tool in xvfb-run openbox xdotool xprop import convert python3; do
  command -v "$tool" >/dev/null || { echo "page test: $tool is missing (run tools/setup.sh)"; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
for screen in 1920x1080 1024x768; do
  echo "== screen $screen"
  "$here/../../tools/demo_base.sh" "$launcher" "$work/$screen" "http://127.0.0.1:1"
  xvfb-run -a -s "-noreset -screen 0 ${screen}x24" \
    "$here/page_checks.sh" "$work/$screen" "$invoke" "$screen" "$artifacts" || status=1
done
exit "$status"
