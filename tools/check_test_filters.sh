#!/usr/bin/env bash
# Fails when a GoogleTest filter of tests/suites.cmake names no test of its
# suite: a renamed or removed test would otherwise silently leave the run the
# filter picks, or come back into a run it was kept out of.
#
#   check_test_filters.sh [SUITE_BINARY PROPERTY FILTER]...
set -euo pipefail

if [ $(($# % 3)) -ne 0 ]; then
  echo "usage: check_test_filters.sh [SUITE_BINARY PROPERTY FILTER]..." >&2
  exit 2
fi

# The full names (Suite.Test) a suite binary lists, one a line.
list_tests() {
  local line group=""
  "$1" --gtest_list_tests | while IFS= read -r line; do
    # Parameterised tests carry their parameter after "  # ".
    line="${line%%  #*}"
    case "$line" in
      "  "*) echo "$group${line#  }" ;;
      *) group="$line" ;;
    esac
  done
}

status=0
while [ $# -gt 0 ]; do
  binary="$1" property="$2" filter="$3"
  shift 3
  suite="$(basename "$binary")"
  if ! names="$(list_tests "$binary")" || [ -z "$names" ]; then
    echo "$suite: lists no tests" >&2
    status=1
    continue
  fi
  # A filter is POSITIVE[-NEGATIVE], each part patterns separated by ':'; an
  # empty positive part means every test.
  positive="${filter%%-*}"
  negative=""
  [ "$positive" = "$filter" ] || negative="${filter#*-}"
  IFS=: read -ra patterns <<<"$positive:$negative"
  for pattern in "${patterns[@]}"; do
    [ -n "$pattern" ] || continue
    found=0
    while IFS= read -r name; do
      # shellcheck disable=SC2053 # the pattern is a glob on purpose
      if [[ "$name" == $pattern ]]; then
        found=1
        break
      fi
    done <<<"$names"
    if [ "$found" -eq 0 ]; then
      echo "$suite: its $property filter names \"$pattern\", which matches none of its tests" >&2
      status=1
    fi
  done
done
exit "$status"
