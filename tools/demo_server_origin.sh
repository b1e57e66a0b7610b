#!/usr/bin/env bash
# Prints the origin the demo content server announces on the first line of its
# log, once it is there (up to 10 s, while the server runs); fails without one.
# Usage: demo_server_origin.sh LOG SERVER_PID
set -uo pipefail
log="$1"
pid="$2"
for _ in $(seq 1 100); do
  origin="$(head -n 1 "$log" 2>/dev/null || true)"
  case "$origin" in http://*)
    echo "$origin"
    exit 0
    ;;
  esac
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
exit 1
