#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a run costs before it does anything: the start-up of one short headless run, in
# instructions (callgrind, the whole process from its first instruction), in the loader's
# relocations (LD_DEBUG=statistics), in the shared objects it maps and in resident memory at exit (GNU time's maximum RSS), for
# each program given, side by side; the first is the reference the others are divided by.
# Usage: bench/startup.sh PROGRAM [PROGRAM...] [-- ROUNDS]
#   e.g. bench/startup.sh /tmp/rel-build/glovescope build/glovescope -- 5
# (the last release built from git: git worktree add /tmp/rel <its commit>, then an ordinary
# build of /tmp/rel in /tmp/rel-build).  Needs valgrind and GNU time.
set -euo pipefail
programs=()
rounds=5
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then rounds=${2:?rounds}; break; fi
  programs+=("$1")
  shift
done
[ ${#programs[@]} -gt 0 ] || { echo "usage: startup.sh PROGRAM [PROGRAM...] [-- ROUNDS]" >&2; exit 2; }
command -v valgrind > /dev/null || { echo "startup.sh: needs valgrind" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "startup.sh: needs GNU time (/usr/bin/time)" >&2; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
run=(--video headless --samples 1 --unit-ns 0)

instructions() {  # program: the instructions of one run
  valgrind --tool=callgrind --callgrind-out-file="$dir/cg" "$1" "${run[@]}" < /dev/null \
    > /dev/null 2> "$dir/cg.err"
  awk '/^summary:/ {print $2}' "$dir/cg"
}
relocations() {  # program: the loader's relocations at start, and the objects it mapped
  LD_DEBUG=statistics LD_DEBUG_OUTPUT="$dir/ld" "$1" "${run[@]}" < /dev/null > /dev/null 2>&1
  awk '/number of relocations:/ {print $NF; exit}' "$dir"/ld.*
  rm -f "$dir"/ld.*
  LD_DEBUG=files LD_DEBUG_OUTPUT="$dir/ld" "$1" "${run[@]}" < /dev/null > /dev/null 2>&1
  grep -h 'calling init:' "$dir"/ld.* | sort -u | wc -l
  rm -f "$dir"/ld.*
}
rss() {  # program: the resident memory at its peak, KiB, the median of $rounds runs
  for _ in $(seq "$rounds"); do
    /usr/bin/time -f %M "$1" "${run[@]}" < /dev/null 2>&1 > /dev/null | tail -n 1
  done | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'
}

printf '%-40s %14s %8s %12s %8s %8s %10s %8s\n' program instructions ratio relocations ratio \
  objects "RSS KiB" ratio
ref_i= ref_r= ref_m=
for p in "${programs[@]}"; do
  i=$(instructions "$p")
  { read -r r; read -r o; } < <(relocations "$p")
  m=$(rss "$p")
  [ -n "$ref_i" ] || { ref_i=$i; ref_r=$r; ref_m=$m; }
  awk -v p="$p" -v i="$i" -v r="$r" -v o="$o" -v m="$m" -v ri="$ref_i" -v rr="$ref_r" -v rm="$ref_m" \
    'BEGIN {printf "%-40s %14d %8.3f %12d %8.3f %8d %10d %8.3f\n", p, i, i/ri, r, r/rr, o, m, m/rm}'
done
