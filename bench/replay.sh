#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Replaying long recordings: a scenario is read as it plays, so a file of any length replays in
# constant memory and at full speed, its reading included.
#   1. a million back-to-back samples at --unit-ns 0, timed end to end (start to exit);
#   2. SAMPLES samples (default ten million, about 300 MB of scenario), resident memory once a
#      second while it replays.
# Usage: bench/replay.sh path/to/glovescope [SAMPLES]
set -euo pipefail
bin=${1:?usage: replay.sh path/to/glovescope [SAMPLES]}
many=${2:-10000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

make_scenario() {  # samples file
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++)
    printf "sample %d %d %d 1 2 0xff\n", (i * 7) % 200 - 100, (i * 5) % 160 - 80, i % 40 - 20
    print "key" }' > "$2"
}

make_scenario 1000000 "$dir/million"
for round in 1 2 3; do
  start=$(date +%s%N)
  "$bin" --unit-ns 0 --video headless --scenario "$dir/million" < /dev/null > /dev/null
  ns=$(( $(date +%s%N) - start ))
  echo "1000000 samples end to end in $(( ns / 1000000 )) ms: $(( 1000000 * 1000000000 / ns )) samples/s"
done

make_scenario "$many" "$dir/long"
echo "$many samples: $(( $(stat -c %s "$dir/long") >> 20 )) MiB of scenario"
"$bin" --unit-ns 0 --video headless --scenario "$dir/long" --stats < /dev/null > /dev/null 2> "$dir/stats" &
pid=$!
: > "$dir/rss"
while kill -0 $pid 2> /dev/null; do
  rss=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status 2> /dev/null || true)
  [ -n "$rss" ] && echo "$rss" >> "$dir/rss"
  sleep 1
done
wait $pid
cat "$dir/stats"
# From the second look on: the first can come before the program has even loaded.
tail -n +2 "$dir/rss" | sort -n |
  awk '{ v[NR] = $1 } END { printf "resident memory over %d looks, a second apart: %d to %d KiB\n", NR, v[1], v[NR] }'
