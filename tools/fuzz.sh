#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer; the fuzz preset) and runs them.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]   fuzz each target for SECONDS (default 60)
#   tools/fuzz.sh --check [TARGET...]     replay the committed seeds once (the test command)
#
# Targets run FUZZ_PARALLEL at a time (default 4). New inputs collect in
# build-fuzz/corpus/TARGET, started from the committed seeds in fuzz/corpus/TARGET,
# which stay as they are. A crashing input is saved in build-fuzz/findings/TARGET
# and the script fails. Ends with a table of executions and coverage per target.
set -euo pipefail
cd "$(dirname "$0")/.."

# The fuzz preset's folder (CMakePresets.json).
BUILD_DIR="build-fuzz"
PARALLEL="${FUZZ_PARALLEL:-4}"
check_only=0
seconds=60
if [ "${1:-}" = "--check" ]; then
  check_only=1
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz ${JOBS:+-j "$JOBS"}

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

mkdir -p "$BUILD_DIR/logs"
# Scratch files of the targets, in memory where there is some.
scratch_root=/dev/shm
[ -d "$scratch_root" ] && [ -w "$scratch_root" ] || scratch_root="${TMPDIR:-/tmp}"
TMPDIR="$(mktemp -d "$scratch_root/skarnhold-fuzz.XXXXXX")"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

run_target() {
  local target="$1" seeds="fuzz/corpus/$1" log="$BUILD_DIR/logs/$1.log"
  local binary="$BUILD_DIR/fuzz/$target"
  local options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  [ -f "fuzz/$target.dict" ] && options+=("-dict=fuzz/$target.dict")
  if [ "$check_only" -eq 1 ]; then
    "$binary" "${options[@]}" -runs=0 "$seeds" >"$log" 2>&1
    return
  fi
  local corpus="$BUILD_DIR/corpus/$target" findings="$BUILD_DIR/findings/$target"
  mkdir -p "$corpus" "$findings"
  cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  "$binary" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$findings/" \
    "$corpus" "$seeds" >"$log" 2>&1
}

pids=()
names=()
status=0
wait_one() {
  local pid="${pids[0]}" name="${names[0]}"
  pids=("${pids[@]:1}")
  names=("${names[@]:1}")
  if ! wait "$pid"; then
    echo "fuzz: $name FAILED (log: $BUILD_DIR/logs/$name.log)" >&2
    tail -n 40 "$BUILD_DIR/logs/$name.log" >&2
    status=1
  fi
}
for target in "${targets[@]}"; do
  [ -x "$BUILD_DIR/fuzz/$target" ] || { echo "fuzz: no target $target" >&2; exit 2; }
  [ "$check_only" -eq 1 ] || echo "fuzz: $target for ${seconds}s"
  run_target "$target" &
  pids+=("$!")
  names+=("$target")
  if [ "${#pids[@]}" -ge "$PARALLEL" ]; then
    wait_one
  fi
done
while [ "${#pids[@]}" -gt 0 ]; do
  wait_one
done

printf '%-24s %12s %8s %8s %10s\n' target executions cov ft corpus
for target in "${targets[@]}"; do
  log="$BUILD_DIR/logs/$target.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  last=$(grep -E '^#[0-9]+' "$log" | grep -E ' (cov|DONE)' | tail -n 1 || true)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" | grep -o '[0-9]*' || echo '?')
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" | grep -o '[0-9]*' || echo '?')
  corp=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' <<<"$last" | cut -d' ' -f2 || echo '?')
  printf '%-24s %12s %8s %8s %10s\n' "$target" "$runs" "$cov" "$ft" "$corp"
done
exit "$status"
