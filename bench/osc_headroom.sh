#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The headroom at --unit-ns 0 with and without the OSC stream: 1,000,000 back-to-back reports
# from a scenario, run without --send, with a receiver that reads (oscdump), and with one that
# never reads (the same oscdump, stopped), in turns so that the machine's drift falls on all
# three alike.  Prints each run and the medians.
# Usage: bench/osc_headroom.sh BUILD_DIR [ROUNDS]   (BUILD_DIR: a Release build, e.g. build)
set -euo pipefail
build=${1:?usage: osc_headroom.sh BUILD_DIR [ROUNDS]}
rounds=${2:-7}
bin=$build/glovescope
dir=$(mktemp -d)
live= stalled=
cleanup() {
  for p in $live $stalled; do
    kill -CONT "$p" 2> /dev/null || true
    kill "$p" 2> /dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT

awk 'BEGIN { for (i = 0; i < 1000000; i++)
  printf "sample %d %d %d 1 2 0xff\n", (i * 7) % 200 - 100, (i * 5) % 160 - 80, i % 40 - 20
  print "key" }' > "$dir/big.scenario"

# Two loopback ports that nothing else uses, one for each receiver.
port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
live_port=$(port)
stalled_port=$(port)
oscdump "$live_port" > /dev/null &
live=$!
oscdump "$stalled_port" > /dev/null &
stalled=$!
sleep 0.3
kill -STOP "$stalled"

rate() {  # --send arguments...; prints samples a second
  "$bin" --unit-ns 0 --video headless --scenario "$dir/big.scenario" --stats "$@" 2>&1 > /dev/null |
    sed -n 's/.*, \([0-9]*\) samples\/s,.*/\1/p'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > "$dir/none"
: > "$dir/live"
: > "$dir/stalled"
for r in $(seq "$rounds"); do
  a=$(rate)
  b=$(rate --send "osc.udp://127.0.0.1:$live_port")
  c=$(rate --send "osc.udp://127.0.0.1:$stalled_port")
  echo "round $r: without $a, to a reader $b, to one that never reads $c samples/s"
  echo "$a" >> "$dir/none"
  echo "$b" >> "$dir/live"
  echo "$c" >> "$dir/stalled"
done
none=$(median < "$dir/none")
live_m=$(median < "$dir/live")
stalled_m=$(median < "$dir/stalled")
pct() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f%%", 100 * (b - a) / a }'; }
echo "median: without --send $none samples/s; to a reader $live_m ($(pct "$none" "$live_m")); to one that never reads $stalled_m ($(pct "$none" "$stalled_m")) (target: at most 10% less)"
