# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034  # the names it gives are the scripts'
# What every end-to-end script starts and ends with, sourced as its first step:
#   source "$(dirname "$0")/lib.sh"   (tests/vm's scripts: "$(dirname "$0")/../e2e/lib.sh")
# It gives the script
#   $dir             a temporary directory of its own, removed at exit
#   cleanup          a function the script may define: run at exit before $dir goes (the
#                    processes it started, the mounts it made)
#   fail MESSAGE     one failed check, said on its line; the script goes on with the next
#                    (with $fail_context set, "FAIL (CONTEXT): MESSAGE")
#   program "${1:-}" $bin, the program under test by an absolute path (the scripts change
#                    directory); a PATH that is no program ends the script with its usage
#   await [-t S] COMMAND...    true once COMMAND succeeds, false if it has not after S seconds
#                    (60 by default: a loaded machine is slow); the caller's fail says what
#   await_line PATTERN FILE [S]   the same for a line matching PATTERN (grep -E) in FILE; a
#                    FILE without one by then is a failure that names both
#   ended PID        true once process PID is gone (for await)
#   finish NAME [WHAT]   the tally: "NAME: WHAT" (all checks passed) and status 0, or
#                    "NAME: N check(s) failed" and status 1
# Errors are checked where they are made (set -u only): a check's status is read, not fatal.
set -u
e2e_tmp=$(mktemp -d)
dir=$e2e_tmp
failures=0
e2e_exit() {
  if declare -F cleanup > /dev/null; then cleanup; fi
  rm -rf "$e2e_tmp"
}
trap e2e_exit EXIT

fail() {
  echo "FAIL${fail_context:+ ($fail_context)}: $*"
  failures=$((failures + 1))
}

# The script's usage, from its "Usage" comment.
e2e_usage() { grep -m 1 -o 'Usage.*' "$0" || echo "its usage is at the top of $0"; }

program() {
  if [ -z "${1:-}" ] || [ ! -f "$1" ] || [ ! -x "$1" ]; then
    echo "FAIL: '${1:-}' is not a program to test; $(e2e_usage)"
    exit 1
  fi
  bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
}

await() {
  local seconds=60
  if [ "${1:-}" = -t ]; then
    seconds=$2
    shift 2
  fi
  # In microseconds of the wall clock: SECONDS counts whole seconds, which would cut a short
  # deadline by up to one.
  local end=$((${EPOCHREALTIME/./} + seconds * 1000000))
  until "$@"; do
    [ "${EPOCHREALTIME/./}" -lt $end ] || return 1
    sleep 0.05
  done
}

ended() { ! kill -0 "$1" 2> /dev/null; }

await_line() {
  local pattern=$1 file=$2 seconds=${3:-60}
  await -t "$seconds" grep -qE -- "$pattern" "$file" 2> /dev/null && return 0
  fail "no line matching '$pattern' in $(basename "$file") after $seconds s: $(tail -n 3 "$file" 2> /dev/null)"
  return 1
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$1: $failures check(s) failed"
    exit 1
  fi
  echo "$1: ${2:-all checks passed}"
  exit 0
}
