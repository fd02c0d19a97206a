#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The performance figures of docs/performance.md, measured on this machine.
# Usage: bench/targets.sh BUILD_DIR [SECONDS]   (BUILD_DIR: a Release build, e.g. build)
set -euo pipefail
build=${1:?usage: targets.sh BUILD_DIR [SECONDS]}
secs=${2:-30}
bin=$build/glovescope
dir=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

# Runs glovescope for $secs seconds of wall time, then presses a key; prints its --stats line.
timed_run() {
  local name=$1
  shift
  mkfifo "$dir/keys.$name"
  exec 3<> "$dir/keys.$name"
  "$@" --stats < "$dir/keys.$name" > /dev/null 2> "$dir/stats.$name" &
  local pid=$!
  sleep "$secs"
  printf 'q' >&3
  wait $pid || true
  exec 3>&-
  grep '^glovescope: ' "$dir/stats.$name" | tail -n 1
}
field() {  # stats-line regex-before-number
  sed -n "s/.*$2\([0-9.]*\).*/\1/p" <<< "$1"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "kernel: $(uname -r)"
echo

echo "== simulated glove in real time, headless, ${secs} s"
line=$(timed_run headless "$bin" --unit-ns 1000 --video headless)
echo "$line"
echo "cpu: $(field "$line" 'cpu [0-9.]* s (')% of one core (target at most 0.5%)"
echo "pacing: $(field "$line" 'units in [0-9.]* s (') ns a unit against 1000 (target within 0.1%)"
echo "peak rss: $(field "$line" 'peak rss ') KiB (target under 10 MB)"
echo

if command -v Xvfb > /dev/null; then
  echo "== simulated glove in real time, in a window under Xvfb, ${secs} s"
  disp=:$((90 + RANDOM % 100))
  Xvfb "$disp" -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
  xvfb=$!
  sleep 1
  line=$(DISPLAY=$disp timed_run window "$bin" --unit-ns 1000 --video window)
  echo "$line"
  echo "cpu: $(field "$line" 'cpu [0-9.]* s (')% of one core (target at most 10%)"
  echo "pacing: $(field "$line" 'units in [0-9.]* s (') ns a unit against 1000 (target within 1%)"
  echo "peak rss: $(field "$line" 'peak rss ') KiB (target under 40 MB)"
  export DISPLAY=$disp  # for the frame benchmarks below
  echo
fi

echo "== headroom: --unit-ns 0, headless, no trace, back-to-back reports"
awk 'BEGIN { for (i = 0; i < 1000000; i++)
  printf "sample %d %d %d 1 2 0xff\n", (i * 7) % 200 - 100, (i * 5) % 160 - 80, i % 40 - 20
  print "key" }' > "$dir/big.scenario"
line=$("$bin" --unit-ns 0 --video headless --scenario "$dir/big.scenario" --stats 2>&1 > /dev/null)
echo "$line"
echo "throughput: $(field "$line" 'units in [0-9.]* s ([0-9.]* ns a unit), ') samples/s (target at least 300000)"
echo

echo "== a scenario replayed end to end, its reading included; memory while a longer one plays"
"$(dirname "$0")/replay.sh" "$bin" 2000000
echo

echo "== headroom with the OSC stream (--send), 5 rounds"
"$(dirname "$0")/osc_headroom.sh" "$build" 5 | tail -n 1
echo

echo "== per stage, frames, and heap allocations per sample (Google Benchmark, median of 5)"
"$build/bench/glovescope_bench" --benchmark_min_time=0.3 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2> /dev/null | grep -E '^BM_.*_median'
echo

echo "== waits on a hardware port (a timestamping stand-in)"
"$build/bench/wait_bench" 3000 || true  # says TARGET MISSED itself
echo

echo "== the whole link on a stand-in hardware port: the waits of before and of now, side by side"
"$build/bench/hardware_bench" 5 6
echo

echo "== the bridge board (a stand-in on a pseudo-terminal) beside the simulated glove, ${secs} s each"
python3 "$(dirname "$0")/bridge_cost.py" "$bin" "$secs"
