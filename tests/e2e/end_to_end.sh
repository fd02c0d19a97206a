#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built program on its simulated glove: a scenario in, the readout, the trace and the
# screenshot out.  Usage: end_to_end.sh path/to/glovescope path/to/png_probe
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"
probe=$2
run() { "$bin" --unit-ns 0 "$@" < /dev/null; }

# --- A scenario of a few hundred samples, ending in a key ---------------------------------
{
  echo "# a sweep of x and y"
  for i in $(seq 0 399); do
    echo "sample $(( (i % 200) - 100 )) $(( 100 - (i % 200) )) $(( i % 40 - 20 )) $((i % 256)) 0x$(printf %x $((255 - i % 256))) 0xff"
  done
  echo "key"
} > "$dir/s.txt"
start=$(date +%s%N)
run --scenario "$dir/s.txt" --trace "$dir/t.txt" --screenshot "$dir/p.png" > "$dir/out.txt"
rc=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "a 400-sample scenario ran in ${ms} ms"
[ $rc -eq 0 ] || fail "exit status $rc, not 0"
size=$(stat -c %s "$dir/out.txt")
[ "$size" -eq $((400 * 27)) ] || fail "readout is $size bytes, not 400 lines of 27"
first=$(head -c 27 "$dir/out.txt")
[ "$first" = " 156  100  236    0  ff ff " ] || fail "first readout line is '$first'"
last=$(tail -c 27 "$dir/out.txt")
[ "$last" = "  99  157   19    8f 70 ff " ] || fail "last readout line is '$last'"
grep -q . "$dir/t.txt" || fail "no trace"
[ "$(head -n 1 "$dir/t.txt")" = 'initgraph 9 2 "d:\\tpas5\\bgidrvs\\"' ] || fail "trace starts with '$(head -n 1 "$dir/t.txt")'"
[ "$(sed -n 2p "$dir/t.txt")" = "cleardevice" ] || fail "no clear after initgraph"
[ "$(tail -n 3 "$dir/t.txt" | tr '\n' ' ')" = "kbhit 1 getch 13 port_write 0x278 0x00 " ] || fail "trace ends with: $(tail -n 3 "$dir/t.txt" | tr '\n' ' ')"
[ "$(grep -c '^gotoxy 1 1$' "$dir/t.txt")" -eq 400 ] || fail "not 400 readout lines in the trace"
[ "$(grep -c '^rectangle ' "$dir/t.txt")" -eq 799 ] || fail "not 799 boxes (one drawn, 399 erased and drawn)"
# The mode command: 182 writes and 73 waits before the first keyboard check, and nothing read.
head_part=$(sed -n '3,/^kbhit/p' "$dir/t.txt")
[ "$(grep -c '^port_write' <<< "$head_part")" -eq 182 ] || fail "the mode command is not 182 writes"
[ "$(grep -c '^fdelay' <<< "$head_part")" -eq 73 ] || fail "the mode command is not 73 waits"
grep -q '^port_read' <<< "$head_part" && fail "the mode command reads the port"
[ "$(head -c 8 "$dir/p.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "screenshot is not a PNG"
[ "$(od -An -tx1 -j16 -N8 "$dir/p.png" | tr -d ' \n')" = "00000280000001e0" ] || fail "screenshot is not 640 x 480"

# --- The readout line: raw bytes, fixed widths, 27 characters whatever the values --------------
readout_rows=(
  "5 -3 -128 10 255 0|   5  253  128    a  ff 0  "
  "0 0 0 0 0 0|   0    0    0    0  0  0  "
  "255 255 255 255 255 255| 255  255  255    ff ff ff "
  "-1 -128 127 0xab 0xa0 4| 255  128  127    ab a0 4  "
  "100 0x10 99 15 16 2| 100   16   99    f  10 2  "
)
: > "$dir/ro.txt"
for row in "${readout_rows[@]}"; do echo "sample ${row%%|*}" >> "$dir/ro.txt"; done
echo key >> "$dir/ro.txt"
run --scenario "$dir/ro.txt" > "$dir/ro.out"
i=0
for row in "${readout_rows[@]}"; do
  got=$(dd if="$dir/ro.out" bs=27 skip=$i count=1 2> /dev/null)
  [ "$got" = "${row#*|}" ] || fail "readout of '${row%%|*}' is '$got', not '${row#*|}'"
  i=$((i + 1))
done

# --- All four stages in the picture: a restart, a held jump, the chart and the box -----------
{
  echo "sample 0 0 0 0 0 0"               # control code 0: both filters restart
  for i in 1 2 3 4 5; do echo "sample 40 0 10 0 0 0xff"; done
  echo "key"
} > "$dir/f.txt"
run --scenario "$dir/f.txt" --trace "$dir/f.trace" --screenshot "$dir/f.png" > "$dir/f.out"
# The readout shows the raw 40 from the second sample on; the glitch filter holds x at 0 for
# four samples and the fifth shows 40, which the hysteresis filter puts at 38 (row 164).
[ "$(tail -c 27 "$dir/f.out")" = "  40    0   10    0  0  ff " ] || fail "stages: readout '$(tail -c 27 "$dir/f.out")'"
got=$("$probe" "$dir/f.png" 0,240 1,240 8,240 9,240 10,240 10,164 11,164 11,240 12,240)
[ "$got" = "15 12 15 12 0 15 15 12 12" ] || fail "stages: chart pixels $got"
# The box of the last sample, x 38 y 0 z 10: (356, 200) to (436, 280); the earlier ones erased.
got=$("$probe" "$dir/f.png" 356,200 436,280 436,200 356,280 396,240 280,200 290,210)
[ "$got" = "15 15 15 15 0 0 0" ] || fail "stages: box pixels $got"
[ "$(grep -c '^rectangle 356 200 436 280$' "$dir/f.trace")" -eq 1 ] || fail "stages: the last box is not in the trace"

# --- The main loop's edge cases, from the trace --------------------------------------------
# A key waiting at start: one mode command, no poll.
printf 'key\nsample 1 2 3 4 5 6\n' > "$dir/k.txt"
run --scenario "$dir/k.txt" --trace "$dir/k.trace" > /dev/null
[ $? -eq 0 ] || fail "key at start: exit status not 0"
grep -q '^port_read' "$dir/k.trace" && fail "key at start: the glove was polled"
[ "$(grep -c '^port_write' "$dir/k.trace")" -eq 183 ] || fail "key at start: not one mode command and the final write"
[ "$(grep '^kbhit' "$dir/k.trace" | tr '\n' ' ')" = "kbhit 1 " ] || fail "key at start: more than one keyboard check"

# No header for 502 polls: the mode command again, then the keyboard check.
printf 'gap 502\nkey\n' > "$dir/g.txt"
run --scenario "$dir/g.txt" --trace "$dir/g.trace" > "$dir/g.out"
polls=$(grep -c '^fdelay 8000$' "$dir/g.trace")
[ "$polls" -eq 502 ] || fail "502 silent polls: $polls poll waits"
after=$(sed -n '/^kbhit 0$/,$p' "$dir/g.trace" | grep -v '^fdelay 8000$' | awk '/^port_read/{r++} END{print r}')
[ "$after" -eq $((502 * 8)) ] || fail "502 silent polls: $after readings, not 502 bytes"
tail_part=$(awk '/^port_read/{n=NR} END{print n}' "$dir/g.trace")
[ "$(tail -n +"$((tail_part + 1))" "$dir/g.trace" | grep -c '^port_write')" -eq $((2 + 182 + 1)) ] \
  || fail "502 silent polls: no mode command right after the last poll"
[ "$(grep '^kbhit' "$dir/g.trace" | tr '\n' ' ')" = "kbhit 0 kbhit 1 " ] || fail "502 silent polls: keyboard checks $(grep '^kbhit' "$dir/g.trace" | tr '\n' ' ')"
[ -s "$dir/g.out" ] && fail "502 silent polls: a readout line was written"

# A key pressed while a sample is read: seen after that sample is drawn.
printf 'sample 1 2 3 4 5 6\nkey 0 59\nsample 7 8 9 10 11 12\n' > "$dir/d.txt"
run --scenario "$dir/d.txt" --trace "$dir/d.trace" > "$dir/d.out"
[ "$(cat "$dir/d.out")" = "   1    2    3    4  5  6  " ] || fail "key during a sample: readout '$(cat "$dir/d.out")'"
[ "$(grep -A1 '^rectangle' "$dir/d.trace" | tail -n 1)" = "kbhit 1" ] || fail "key during a sample: not seen right after the box"
[ "$(grep '^getch' "$dir/d.trace")" = "getch 0" ] || fail "a two-code key: getch took '$(grep '^getch' "$dir/d.trace")'"

# --- Errors: one line, status 2, nothing done ----------------------------------------------
check_error() {  # expected-status expected-stderr-fragment args...
  local want=$1 frag=$2
  shift 2
  out=$("$bin" "$@" 2> "$dir/err" < /dev/null)
  local rc=$?
  [ $rc -eq "$want" ] || fail "$*: status $rc, not $want"
  grep -qF -- "$frag" "$dir/err" || fail "$*: stderr lacks '$frag': $(head -c 300 "$dir/err")"
  [ -z "$out" ] || fail "$*: wrote to stdout"
}
check_error 2 "unknown option '--bogus'" --bogus --trace "$dir/never.txt"
[ -e "$dir/never.txt" ] && fail "a bad option still created the trace"
check_error 2 "--trace needs a value" --trace
check_error 2 "--unit-ns" --unit-ns abc
check_error 2 "--video" --video sideways
check_error 2 "$dir/missing.txt" --scenario "$dir/missing.txt" --trace "$dir/never2.txt"
[ -e "$dir/never2.txt" ] && fail "a missing scenario still created the trace"
printf 'sample 1 2 3 4 5 6\nfrobnicate 3\n' > "$dir/bad.txt"
check_error 2 "bad.txt:2" --scenario "$dir/bad.txt"
check_error 2 "cannot create trace" --unit-ns 0 --scenario "$dir/k.txt" --trace "$dir/no/such/dir/t.txt"

# --- Graphics that cannot start: the message on stderr, status 255, the port untouched -----
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --video window --unit-ns 0 --trace "$dir/x.trace" \
  < /dev/null > "$dir/x.out" 2> "$dir/x.err"
rc=$?
[ $rc -eq 255 ] || fail "graphics error: status $rc, not 255"
printf '\nBGI Error: Graphics not initialized (use %sinitgraph%s)\n\n' "'" "'" > "$dir/x.want"
tail -c "$(wc -c < "$dir/x.want")" "$dir/x.err" | cmp -s - "$dir/x.want" ||
  fail "graphics error: stderr ends '$(tail -c 80 "$dir/x.err")'"
[ -s "$dir/x.out" ] && fail "graphics error: stdout has '$(cat "$dir/x.out")', where piped data goes"
grep -q '^port_' "$dir/x.trace" && fail "graphics error: the port was used"
[ "$(tail -n 1 "$dir/x.trace")" = "cleardevice" ] || fail "graphics error: trace not complete"

finish "end to end"
