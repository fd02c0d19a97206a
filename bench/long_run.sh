#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A long run through the whole pipeline: the simulated glove on its own motion with
# --unit-ns 0, headless, until at least SAMPLES samples (default ten million) have been read.
# Prints the resident memory once a second-ish and the first and last minute's figures.
# Usage: bench/long_run.sh path/to/glovescope [SAMPLES]
set -euo pipefail
bin=${1:?usage: long_run.sh path/to/glovescope [SAMPLES]}
want=${2:-10000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/keys"
exec 3<> "$dir/keys"  # held open: no key, no end of input, until we send one

"$bin" --unit-ns 0 --video headless --record "$dir/rec" --stats < "$dir/keys" > /dev/null 2> "$dir/stats" &
pid=$!
start=$(date +%s)
: > "$dir/rss"
while kill -0 $pid 2> /dev/null; do
  sleep 5
  now=$(( $(date +%s) - start ))
  rss=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status 2> /dev/null || echo 0)
  samples=$(grep -c '^sample ' "$dir/rec" || true)
  echo "$now s: rss $rss KiB, $samples samples" | tee -a "$dir/rss"
  [ "$samples" -ge "$want" ] && break
done
printf 'q' >&3
wait $pid
cat "$dir/stats"
first=$(awk 'NR == 1 {print $4}' "$dir/rss")
last=$(tail -n 1 "$dir/rss" | awk '{print $4}')
echo "resident memory: $first KiB after 5 s, $last KiB at the end"
