#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# glovescope in scripts, against the built program: where the readout goes (the trace the same
# whichever), one line a sample into a pipe whose reader may leave, bounded runs, and what a
# mistyped command line is told.  Usage: scripting_e2e.sh path/to/glovescope
set -u
bin=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1  # a command line that is not refused writes no file where it was run
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { timeout 20 "$bin" --video headless --unit-ns 0 "$@" < /dev/null; }

# A scenario of 40 samples, x from -20 up, then a key.
for i in $(seq 40); do echo "sample $((i - 21)) $((2 * i)) $((i % 7)) 0 $i 255"; done > "$dir/s.txt"
echo key >> "$dir/s.txt"

# --- The readout's destinations: the same trace for each; standard output as each says ------
for where in auto screen stdout both lines scenario; do
  run --scenario "$dir/s.txt" --readout "$where" --trace "$dir/t.$where" > "$dir/o.$where" 2> "$dir/e"
  rc=$?
  [ $rc -eq 0 ] || fail "--readout $where: status $rc: $(cat "$dir/e")"
  cmp -s "$dir/t.$where" "$dir/t.auto" || fail "--readout $where: the trace differs from auto's"
done
[ ! -s "$dir/o.screen" ] || fail "--readout screen: standard output has $(wc -c < "$dir/o.screen") bytes"
[ "$(wc -c < "$dir/o.stdout")" -eq $((40 * 27)) ] || fail "--readout stdout: not 40 readouts of 27"
cmp -s "$dir/o.stdout" "$dir/o.auto" || fail "--readout auto, redirected, is not stdout's"
cmp -s "$dir/o.stdout" "$dir/o.both" || fail "--readout both: standard output is not stdout's"
[ "$(wc -l < "$dir/o.lines")" -eq 40 ] || fail "--readout lines: $(wc -l < "$dir/o.lines") lines, not 40"
# A line holds the readout's own fields, in order.
fold -w 27 "$dir/o.stdout" | awk '{ print $1, $2, $3, $4, $5, $6 }' > "$dir/fields"
cmp -s "$dir/fields" "$dir/o.lines" || fail "--readout lines: not the readout's fields: $(diff "$dir/fields" "$dir/o.lines" | head -3)"
grep '^sample ' "$dir/s.txt" > "$dir/samples"
cmp -s "$dir/samples" "$dir/o.scenario" || fail "--readout scenario: not the samples played: $(diff "$dir/samples" "$dir/o.scenario" | head -3)"
# The screen shows the readout line for screen and both, not for stdout.
for where in screen both stdout; do
  run --scenario "$dir/s.txt" --readout "$where" --screenshot "$dir/p.$where.png" > /dev/null
done
cmp -s "$dir/p.screen.png" "$dir/p.both.png" || fail "--readout both: the screen is not screen's"
cmp -s "$dir/p.screen.png" "$dir/p.stdout.png" && fail "--readout screen: no readout on the screen"

# The menu entry's command, its standard output the session's log: nothing written there, the
# readout on the screen (headless here, in place of its window).
entry=$src/packaging/glovescope.desktop
exec_line=$(sed -n 's/^Exec=glovescope //p' "$entry")
[[ "$exec_line" == *"--readout screen"* ]] || fail "the menu entry runs '$exec_line', without --readout screen"
# shellcheck disable=SC2086
run ${exec_line/--video window/--video headless} --scenario "$dir/s.txt" --screenshot "$dir/p.menu.png" \
  > "$dir/o.menu"
[ ! -s "$dir/o.menu" ] || fail "the menu entry's command writes $(wc -c < "$dir/o.menu") bytes to the session's log"
cmp -s "$dir/p.menu.png" "$dir/p.screen.png" || fail "the menu entry's command shows no readout on the screen"

# --- A reader that goes away ends the run: status 0, the files complete ---------------------
for where in lines scenario stdout; do
  timeout 20 "$bin" --video headless --unit-ns 1000 --readout "$where" --record "$dir/r.txt" \
    --trace "$dir/r.trace" < /dev/null 2> "$dir/e" | head -c 100 > /dev/null
  rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || fail "--readout $where | head: status $rc, not 0: $(cat "$dir/e")"
  [ "$(tail -n 1 "$dir/r.txt")" = key ] || fail "--readout $where | head: the recording does not end with its key"
  [ "$(grep '^port_write' "$dir/r.trace" | tail -1)" = "port_write 0x278 0x00" ] ||
    fail "--readout $where | head: the lines were not left low"
done

# --- Bounded runs: exactly N samples, or about the time asked; status 0, files complete -----
run --samples 25 --readout lines --record "$dir/b.txt" --trace "$dir/b.trace" > "$dir/b.out"
rc=$?
[ $rc -eq 0 ] || fail "--samples 25: status $rc"
[ "$(wc -l < "$dir/b.out")" -eq 25 ] || fail "--samples 25: $(wc -l < "$dir/b.out") lines"
[ "$(grep -c '^sample' "$dir/b.txt")" -eq 25 ] || fail "--samples 25: the recording has $(grep -c '^sample' "$dir/b.txt")"
[ "$(grep -c '^gotoxy 1 1$' "$dir/b.trace")" -eq 25 ] || fail "--samples 25: not 25 readouts in the trace"
[ "$(grep -E '^(kbhit 1|getch)' "$dir/b.trace" | tr '\n' ' ')" = "kbhit 1 getch 13 " ] ||
  fail "--samples 25: the trace does not end as Enter does"
start=$(date +%s%N)
timeout 20 "$bin" --video headless --time 0.5 --readout lines < /dev/null > "$dir/tm.out"
rc=$? took=$((($(date +%s%N) - start) / 1000000))
[ $rc -eq 0 ] || fail "--time 0.5: status $rc"
[ "$took" -ge 500 ] && [ "$took" -lt 5000 ] || fail "--time 0.5 took $took ms"
[ "$(wc -l < "$dir/tm.out")" -gt 10 ] || fail "--time 0.5: only $(wc -l < "$dir/tm.out") samples"
# A scenario over without a key waits for one while one can come (standard input a pipe still
# open); --time still ends it, at any unit.
head -n 3 "$dir/s.txt" > "$dir/nokey.txt"
mkfifo "$dir/open.fifo"
exec 9<> "$dir/open.fifo"  # a writer that stays: the pipe never ends
for unit in 0 1000; do
  timeout 20 "$bin" --video headless --unit-ns $unit --scenario "$dir/nokey.txt" --time 0.3 \
    --readout lines < "$dir/open.fifo" > "$dir/nk.out"
  rc=$?
  [ $rc -eq 0 ] && [ "$(wc -l < "$dir/nk.out")" -eq 3 ] ||
    fail "--time 0.3 after a scenario without a key, --unit-ns $unit: status $rc, $(wc -l < "$dir/nk.out") lines"
done
exec 9>&-
# A glove that stops answering: --time ends the run at the next wait, not at the keyboard check
# a cycle of 502 polls later.  Paced, so that the cycle takes seconds; the run's end is told by
# its trace: no key, the last wait then the lines low, and fewer polls since the last mode
# command than a cycle holds.
{ for i in 1 2 3 4 5 6; do echo "sample $i $i $i 0 0 4"; done; echo unplug; echo "wait 50000000"; echo key; } \
  > "$dir/unplug.txt"
timeout 20 "$bin" --video headless --unit-ns 1000 --scenario "$dir/unplug.txt" --time 0.5 \
  --readout lines --trace "$dir/u.trace" --record "$dir/u.rec" < /dev/null > "$dir/u.out" 2> "$dir/e"
rc=$?
[ $rc -eq 0 ] || fail "--time 0.5, the glove unplugged: status $rc: $(cat "$dir/e")"
[ "$(wc -l < "$dir/u.out")" -eq 6 ] || fail "--time 0.5, the glove unplugged: $(wc -l < "$dir/u.out") lines, not 6"
[ "$(tail -n 2 "$dir/u.trace" | tr '\n' ' ')" = "fdelay 8000 port_write 0x278 0x00 " ] ||
  fail "--time 0.5, the glove unplugged: the trace ends $(tail -n 3 "$dir/u.trace" | tr '\n' ' ')"
grep -q '^getch' "$dir/u.trace" && fail "--time 0.5, the glove unplugged: ended by a key, at the keyboard check"
polls=$(awk '/^fdelay 4750$/ { n = 0 } /^fdelay 8000$/ { n++ } END { print n }' "$dir/u.trace")
[ "$polls" -lt 502 ] || fail "--time 0.5, the glove unplugged: $polls polls after the last mode command"
[ "$(tail -n 1 "$dir/u.rec")" = key ] || fail "--time 0.5, the glove unplugged: the recording does not end with its key"
# ... and when none can come (headless, standard input at its end or closed), the run ends once
# the scenario has, as the key would: status 0, the trace ending with Enter.
while read -r unit how; do
  case $how in
    null) timeout 20 "$bin" --video headless --unit-ns "$unit" --scenario "$dir/nokey.txt" \
      --readout lines --trace "$dir/nk.trace" < /dev/null > "$dir/nk.out" ;;
    closed) { sleep 0.5; } | timeout 20 "$bin" --video headless --unit-ns "$unit" \
      --scenario "$dir/nokey.txt" --readout lines --trace "$dir/nk.trace" > "$dir/nk.out" ;;
  esac
  rc=$?
  what="a scenario without a key, --unit-ns $unit, standard input $how"
  [ $rc -eq 0 ] || fail "$what: status $rc, not 0"
  [ "$(wc -l < "$dir/nk.out")" -eq 3 ] || fail "$what: $(wc -l < "$dir/nk.out") lines"
  [ "$(tail -n 3 "$dir/nk.trace" | tr '\n' ' ')" = "kbhit 1 getch 13 port_write 0x278 0x00 " ] ||
    fail "$what: the trace ends $(tail -n 3 "$dir/nk.trace" | tr '\n' ' ')"
done << 'EOF_CASES'
0 null
1000 null
1000 closed
EOF_CASES
# A pipe still open keeps it waiting for its key, which then ends the run.
mkfifo "$dir/keys.fifo"
timeout 20 "$bin" --video headless --unit-ns 0 --scenario "$dir/nokey.txt" --readout lines \
  --trace "$dir/nk.trace" < "$dir/keys.fifo" > "$dir/nk.out" &
run=$!
exec 8> "$dir/keys.fifo"
for _ in $(seq 200); do [ "$(wc -l < "$dir/nk.out")" -eq 3 ] && break; sleep 0.05; done
sleep 0.3
kill -0 $run 2> /dev/null || fail "a scenario without a key, a pipe still open: the run did not wait for the key"
printf q >&8
exec 8>&-
wait $run
rc=$?
[ $rc -eq 0 ] && grep -q '^getch 113$' "$dir/nk.trace" || fail "a scenario without a key, then q on the pipe: status $rc"
# The scenario's own key, when it comes first, ends the run as ever.
run --scenario "$dir/s.txt" --samples 1000 --readout lines > "$dir/k.out"
[ "$(wc -l < "$dir/k.out")" -eq 40 ] || fail "--samples past the scenario's key: $(wc -l < "$dir/k.out") lines"

# --- The command line: misspelt, misplaced and malformed, each one line and status 2 --------
while IFS='|' read -r args want; do
  # shellcheck disable=SC2086
  "$bin" $args < /dev/null > /dev/null 2> "$dir/e"
  rc=$?
  [ $rc -eq 2 ] || fail "'$args': status $rc, not 2"
  [ "$(head -n 1 "$dir/e")" = "glovescope: $want" ] || fail "'$args' says '$(head -n 1 "$dir/e")', not 'glovescope: $want'"
done << 'EOF_CASES'
two.txt|unexpected argument 'two.txt'; did you mean --scenario two.txt?
shot.png|unexpected argument 'shot.png'; did you mean --screenshot shot.png?
--scenaro x|unknown option '--scenaro'; did you mean --scenario?
--recrd=x|unknown option '--recrd'; did you mean --record?
--vidoe window|unknown option '--vidoe'; did you mean --video?
-stats|unknown option '-stats'; did you mean --stats?
--sampl 3|unknown option '--sampl'; did you mean --samples?
--frobnicate|unknown option '--frobnicate' (glovescope --help lists them)
--screenshot shot.jpg|--screenshot writes a PNG: give it a name ending in .png, not 'shot.jpg'
--readout paper|--readout is auto, screen, stdout, both, lines or scenario, not 'paper'
--time 0|--time needs a number of seconds above 0, such as 30 or 2.5, not '0'
--time soon|--time needs a number of seconds above 0, such as 30 or 2.5, not 'soon'
--samples -3|--samples needs a whole number of samples from 1 up, not '-3'
--samples=0|--samples needs a whole number of samples from 1 up, not '0'
--stats=yes|--stats takes no value
EOF_CASES
# What --help says works does: -h, and a value after an equals sign.
"$bin" -h > "$dir/h" && grep -q -- '-h' "$dir/h" || fail "-h is not in --help, or does not work"
grep -q -- '--time=30' "$dir/h" || fail "--help does not say that --opt=value works"
run --samples=3 --readout=lines > "$dir/eq.out" && [ "$(wc -l < "$dir/eq.out")" -eq 3 ] ||
  fail "--samples=3 --readout=lines did not give 3 lines"

if [ $failures -ne 0 ]; then
  echo "scripting_e2e: $failures failures"
  exit 1
fi
echo "scripting_e2e: all passed"
