#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The hardware side of the built program, as far as a machine without a glove can take it: a
# recording replays as the run it was made from, the waveform trace opens in sigrok, and a port
# that cannot be had is refused in one line.  Usage: hardware_e2e.sh path/to/glovescope
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"
run() { "$bin" --unit-ns 0 --video headless "$@" < /dev/null > /dev/null; }

# --- A recording replays as the run it was made from -------------------------------------
# Samples back to back, after a short and a long silence (the long one makes the program send
# the mode command again), and a stretch of junk; then a key.
{ cat "$(dirname "$0")/fixtures/pauses.scenario"; echo key; } > "$dir/s.txt"
run --scenario "$dir/s.txt" --record "$dir/r1.txt" || fail "recording run: exit status $?"
[ "$(grep -c '^sample ' "$dir/r1.txt")" -eq 5 ] || fail "not 5 samples recorded: $(cat "$dir/r1.txt")"
[ "$(tail -n 2 "$dir/r1.txt" | tr '\n' ' ')" = "# 5 samples key " ] || fail "recording does not end in its count and a key"
run --scenario "$dir/r1.txt" --record "$dir/r2.txt" || fail "replay run: exit status $?"
cmp -s "$dir/r1.txt" "$dir/r2.txt" || fail "the replay's recording differs: $(diff "$dir/r1.txt" "$dir/r2.txt")"
# And the replay does what the recorded run did, call for call; only what was read between the
# samples may differ (the junk of a gap is not recorded).
run --scenario "$dir/s.txt" --trace "$dir/t1.txt"
run --scenario "$dir/r1.txt" --trace "$dir/t2.txt"
cmp -s <(grep -v '^port_read' "$dir/t1.txt") <(grep -v '^port_read' "$dir/t2.txt") ||
  fail "the replay's calls differ from the recorded run's"

# --- The waveform trace --------------------------------------------------------------------
run --scenario "$dir/s.txt" --trace "$dir/w.vcd" || fail "trace run: exit status $?"
grep -q '^\$timescale 1 us \$end$' "$dir/w.vcd" || fail "no 1 us timescale in the VCD"
if command -v sigrok-cli > /dev/null; then
  sigrok-cli -i "$dir/w.vcd" -O vcd > "$dir/w2.vcd" 2> "$dir/sr.err" ||
    fail "sigrok-cli cannot read the trace: $(cat "$dir/sr.err")"
  # The latch as sigrok writes it back: its identifier, then its changes after the values at
  # the start; a latch that stays where it began has lost its pulses.
  changes=$(awk '$1 == "$var" && $5 == "latch" { id = $4 }
                 /^\$enddefinitions/ { body = 1; next }
                 body && /^#/ && $1 != "#0" {
                   for (i = 2; i <= NF; ++i) if (substr($i, 2) == id) print substr($i, 1, 1)
                 }' "$dir/w2.vcd" | sort | uniq -c | wc -l)
  [ "$changes" -eq 2 ] || fail "sigrok-cli lost the latch's rises and falls"
else
  echo "sigrok-cli not installed: waveform not checked"
fi

# --- Ports that cannot be had: one line, status 2 -------------------------------------------
for port in /dev/null ppdev:/dev/parport9 ppdev: io; do
  err=$("$bin" --port "$port" --video headless < /dev/null 2>&1 > /dev/null)
  rc=$?
  if [ $rc -eq 0 ]; then
    [ "$port" = io ] && continue  # a machine that grants direct access
    fail "--port $port opened"
  fi
  [ $rc -eq 2 ] || fail "--port $port: exit status $rc, not 2"
  [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "--port $port: not one line: $err"
  case $err in glovescope:*) ;; *) fail "--port $port: '$err'" ;; esac
done

finish hardware
