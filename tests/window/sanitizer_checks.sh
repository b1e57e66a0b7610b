# shellcheck shell=bash
# Sourced by the window tests. A sanitizer's report in a program they start
# (the launcher, the demo server) fails the test whatever that program's exit
# code: the programs run with a sanitizer exit code that none of ours uses,
# and their output is searched for a report.

SANITIZER_EXIT_CODE="${SANITIZER_EXIT_CODE:-86}"
for options in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS; do
  export "$options=${!options:+${!options}:}exitcode=$SANITIZER_EXIT_CODE"
done

# sanitizer_report FILE: prints the first line of a sanitizer's report in
# FILE and succeeds, or fails when there is none.
sanitizer_report() {
  grep -m 1 -E ': runtime error: |WARNING: ThreadSanitizer: |(ERROR: |^SUMMARY: ).*Sanitizer' \
    "$1" 2>/dev/null
}

# check_sanitizer NAME STATUS OUTPUT_FILE: says FAIL and fails when the
# program ended with the sanitizer exit code or its output holds a report.
check_sanitizer() {
  local name="$1" status="$2" output="$3" line
  if line="$(sanitizer_report "$output")"; then
    echo "FAIL: $name reported a sanitizer finding: $line"
    cat "$output"
    return 1
  fi
  if [ "$status" = "$SANITIZER_EXIT_CODE" ]; then
    echo "FAIL: $name ended with the sanitizer exit code $status"
    cat "$output"
    return 1
  fi
  return 0
}

# stop_and_check NAME PID OUTPUT_FILE: ends the program if it still runs,
# collects its exit status and checks it and its output as above.
stop_and_check() {
  local name="$1" pid="$2" output="$3" status=0
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || status=$?
  check_sanitizer "$name" "$status" "$output"
}
