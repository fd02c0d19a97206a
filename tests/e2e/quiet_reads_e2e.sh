#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# No output writes inside a byte read: the program with its link watched (tests/e2e/quiet_reads.cpp)
# replays a scenario with every output on at once, its readout on a redirected standard output,
# and must end with status 0 and nothing noted.
# Usage: quiet_reads_e2e.sh path/to/quiet_reads [--no-serve]   (--no-serve: a build without the
# web server)
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"

awk 'BEGIN { for (i = 0; i < 3000; i++) printf "sample %d %d 0 1 2 0xff\n", i % 200 - 100, i % 150 - 75
  print "wait 600000"; print "sample 1 2 3 4 5 6"; print "key" }' > "$dir/many.txt"
mkfifo "$dir/fifo"
here=$(cd "$(dirname "$0")" && pwd)
web=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# Every output there is, each switched on here.  An output added to the program (an input
# device, a WebSocket server, ...) adds its options to this list, so that it is watched too.
outputs=(
  --trace "$dir/t.txt"
  --record "$dir/r.txt"
  --screenshot "$dir/s.png"
  --send osc.udp://127.0.0.1:9
  --stats
  --readout json
)
# In a build with the web server, the server too.
[ "${2:-}" = --no-serve ] || outputs+=(--serve "127.0.0.1:$web")
# Where the kernel has uinput (the real kernel of tests/vm/), the input device is watched too.
[ -w /dev/uinput ] && outputs+=(--uinput joystick)
# The same again with the waveform for a trace, a recording on a FIFO (written in place, as a
# reader watches it) and a line a sample on standard output; then a paced run, whose waits are
# real ones.
waveform=(--trace "$dir/t.vcd" --record "$dir/fifo" --send osc.udp://127.0.0.1:9 --readout lines)

# run NAME ARGS...: status 0, and no line from the watch.
run() {
  local name=$1
  shift
  "$bin" --video headless --scenario "$dir/many.txt" "$@" < /dev/null > "$dir/out" 2> "$dir/err"
  local rc=$?
  [ $rc -eq 0 ] || fail "$name: status $rc: $(head -c 600 "$dir/err")"
  grep -q "inside a byte read" "$dir/err" && fail "$name: $(grep "inside a byte read" "$dir/err")"
  [ -s "$dir/out" ] || fail "$name: no readout on standard output"
}
run "every output" --unit-ns 0 "${outputs[@]}"
[ -s "$dir/t.txt" ] && [ -s "$dir/r.txt" ] && [ -s "$dir/s.png" ] || fail "every output: a file is missing"
cat "$dir/fifo" > "$dir/fifo.txt" &
reader=$!
run "the waveform, a FIFO" --unit-ns 0 "${waveform[@]}"
wait $reader
grep -q '^key$' "$dir/fifo.txt" || fail "the recording on a FIFO was not complete"
head -n 300 "$dir/many.txt" > "$dir/short.txt"
echo key >> "$dir/short.txt"
cp "$dir/short.txt" "$dir/many.txt"
# A page's reader on the served stream while the paced run plays, so that serving is watched too
# (where there is no server, it finds none and leaves).
python3 - "$here" "$web" << 'PY' &
import sys, time
sys.path.insert(0, sys.argv[1])
from ws_client import WebSocket
for _ in range(200):
    try:
        ws = WebSocket("127.0.0.1", int(sys.argv[2]), "/stream", timeout=5)
        break
    except OSError:
        time.sleep(0.02)
else:
    sys.exit(0)
try:
    while ws.recv() is not None:
        pass
except Exception:
    pass
PY
client=$!
run "paced" --unit-ns 200 "${outputs[@]}"
wait $client

# The bridge: the board's samples from a stand-in on a pseudo-terminal, its serial device read
# in the long waits only, every output on.
python3 "$here/fake_bridge.py" --link "$dir/board" --samples 200 --damage 9 > /dev/null &
board=$!
await test -e "$dir/board" || fail "the bridge: the stand-in board made no device"
"$bin" --video headless --port "bridge:$dir/board" --samples 150 "${outputs[@]}" < /dev/null > "$dir/out" 2> "$dir/err"
rc=$?
kill $board 2> /dev/null
wait $board 2> /dev/null
[ $rc -eq 0 ] || fail "the bridge: status $rc: $(head -c 600 "$dir/err")"
grep -q "inside a byte read" "$dir/err" && fail "the bridge: $(grep "inside a byte read" "$dir/err")"
[ "$(grep -c '^sample' "$dir/r.txt")" = 150 ] || fail "the bridge: the recording is not 150 samples"

finish "quiet reads"
