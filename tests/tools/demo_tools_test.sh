#!/usr/bin/env bash
# The demo tools take one folder: "--help" answers with the usage, and any
# other option, a missing folder or a second argument is refused with it.
# Nothing is written and nothing is served in those cases.
#   demo_tools_test.sh DEMO_SERVER DEMO_CONTENT
set -uo pipefail
server="$1"
content="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
# expect TOOL WANTED_CODE STREAM ARGS...: STREAM (out or err) must hold the usage.
expect() {
  local tool="$1" wanted="$2" stream="$3"
  shift 3
  local code
  timeout 10 "$tool" "$@" >out.txt 2>err.txt
  code=$?
  local name
  name="$(basename "$tool") $*"
  if [ "$code" -ne "$wanted" ]; then
    echo "FAIL: $name exited $code, wanted $wanted"
    failures=$((failures + 1))
  fi
  if ! grep -q "^usage: $(basename "$tool") FOLDER" "$stream.txt"; then
    echo "FAIL: $name printed no usage on its standard $stream"
    failures=$((failures + 1))
  fi
  if [ -n "$(find . -mindepth 1 ! -name out.txt ! -name err.txt -print -quit)" ]; then
    echo "FAIL: $name wrote into its folder:"
    find . -mindepth 1 ! -name out.txt ! -name err.txt
    failures=$((failures + 1))
    find . -mindepth 1 ! -name out.txt ! -name err.txt -delete
  fi
}

for tool in "$server" "$content"; do
  expect "$tool" 0 out --help
  expect "$tool" 0 out -h
  expect "$tool" 2 err --folder
  expect "$tool" 2 err -x
  expect "$tool" 2 err
  expect "$tool" 2 err one two
done

[ "$failures" -eq 0 ] || exit 1
echo "demo tools: every case held"
