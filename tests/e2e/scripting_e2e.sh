#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# glovescope in scripts, against the built program: where the readout goes (the trace the same
# whichever), one line a sample into a pipe whose reader may leave, bounded runs, and what a
# mistyped command line is told.  Usage: scripting_e2e.sh path/to/glovescope
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"
src=$(cd "$(dirname "$0")/../.." && pwd)
cd "$dir" || exit 1  # a command line that is not refused writes no file where it was run
run() { timeout 20 "$bin" --video headless --unit-ns 0 "$@" < /dev/null; }

# A scenario of 40 samples, x from -20 up, then a key.
for i in $(seq 40); do echo "sample $((i - 21)) $((2 * i)) $((i % 7)) 0 $i 255"; done > "$dir/s.txt"
echo key >> "$dir/s.txt"

# --- The readout's destinations: the same trace for each; standard output as each says ------
for where in auto screen stdout both lines scenario json csv; do
  run --scenario "$dir/s.txt" --readout "$where" --trace "$dir/t.$where" --record "$dir/r.$where" \
    > "$dir/o.$where" 2> "$dir/e"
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
cmp -s "$dir/r.scenario" "$dir/o.scenario" || fail "--readout scenario: not what --record wrote: $(diff "$dir/r.scenario" "$dir/o.scenario" | head -3)"
# json and csv: one record a sample, the bytes as played and x and y as the box was drawn (its
# centre is 320 + 2x, 240 - 2y, after both filters).
awk '$1 == "gotoxy" { n++ } $1 == "setcolor" { c = $2 }
     $1 == "rectangle" && c == 15 { box[n] = ($2 + $4) / 4 - 160 " " 120 - ($3 + $5) / 4 }
     END { for (i = 1; i <= n; i++) print box[i] }' "$dir/t.json" > "$dir/boxes"
python3 - "$dir/s.txt" "$dir/o.json" "$dir/o.csv" "$dir/boxes" > "$dir/e" 2>&1 << 'EOF_PY' ||
import csv, json, sys
played = [[int(v) for v in l.split()[1:]] for l in open(sys.argv[1]) if l.startswith("sample")]
boxes = [[int(float(v)) for v in l.split()] for l in open(sys.argv[4])]
objs = [json.loads(l) for l in open(sys.argv[2])]
rows = list(csv.DictReader(open(sys.argv[3])))
assert len(objs) == len(rows) == len(played) == 40, (len(objs), len(rows), len(played))
last = -1.0
for i, (o, r, p, b) in enumerate(zip(objs, rows, played, boxes)):
    assert o["n"] == i + 1 and int(r["n"]) == i + 1, (i, o, r)
    assert o["bytes"] == [v & 255 for v in p], (o, p)
    assert [o["x"], o["y"], o["z"], o["code"]] == [p[0], p[1], p[2], p[5]], (o, p)
    assert o["shown"] == b, ("shown", o, b)
    assert o["time"] > last, ("time", o)
    last = o["time"]
    want = [o["n"], o["time"], o["x"], o["y"], o["z"], p[3], p[4], o["code"]] + o["shown"]
    got = [float(r[k]) for k in "n time x y z byte3 byte4 code shown_x shown_y".split()]
    assert got == want, (got, want)
EOF_PY
  fail "--readout json/csv: $(tail -n 3 "$dir/e")"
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

# A capture replays at its pace and ends: the replay's trace, every sample and wait, is the
# capture's, at any unit.
for unit in 0 1000; do
  paced() { timeout 20 "$bin" --video headless --unit-ns $unit "$@" < /dev/null; }
  paced --samples 30 --readout scenario --trace "$dir/cap.trace" > "$dir/cap.txt"
  paced --scenario "$dir/cap.txt" --trace "$dir/rep.trace" > /dev/null
  rc=$?
  [ $rc -eq 0 ] || fail "--readout scenario, replayed at --unit-ns $unit: status $rc"
  cmp -s "$dir/cap.trace" "$dir/rep.trace" ||
    fail "--readout scenario, replayed at --unit-ns $unit: not the capture's trace: $(diff "$dir/cap.trace" "$dir/rep.trace" | head -3)"
done

# --- A readout that cannot be written is lost data: one line, status 2 ----------------------
# On a device that takes nothing, and on a small file system of the test's own that fills.
full_fs=()
if unshare -m true 2> /dev/null; then
  full_fs=(unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs "$0" && exec "$@"' "$dir/full")
elif unshare -rm true 2> /dev/null; then
  full_fs=(unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs "$0" && exec "$@"' "$dir/full")
else
  echo "no small file system to fill: the readout on a full disk is tried on /dev/full only"
fi
mkdir "$dir/full"
for where in lines scenario stdout json csv; do
  run --samples 3000 --readout $where --trace "$dir/full.trace" > /dev/full 2> "$dir/e"
  rc=$?
  [ $rc -eq 2 ] || fail "--readout $where > /dev/full: status $rc, not 2"
  [ "$(cat "$dir/e")" = "glovescope: cannot write the readout to standard output: No space left on device" ] ||
    fail "--readout $where > /dev/full says: $(cat "$dir/e")"
  [ -e "$dir/full.trace" ] && fail "--readout $where > /dev/full: the trace was kept"
  [ ${#full_fs[@]} -gt 0 ] || continue
  "${full_fs[@]}" sh -c '"$@" < /dev/null > "$0/out"; echo "$? $(wc -c < "$0/out")"' "$dir/full" \
    "$bin" --video headless --unit-ns 0 --samples 6000 --readout $where > "$dir/full.rc" 2> "$dir/e"
  read -r rc size < "$dir/full.rc"
  [ "$rc" = 2 ] || fail "--readout $where into a file on a full disk: status $rc after $size bytes, not 2"
  [ "$(cat "$dir/e")" = "glovescope: cannot write the readout to standard output: No space left on device" ] ||
    fail "--readout $where into a file on a full disk says: $(cat "$dir/e")"
done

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
three_lines() { [ "$(wc -l < "$dir/nk.out")" -eq 3 ]; }
await three_lines || fail "a scenario without a key, a pipe still open: not its 3 readouts"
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

# --- A display named that does not answer: one line says so and why the run is headless -----
# (in a build with the window: without it, no display is ever tried)
if ! env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --video window --unit-ns 0 --samples 1 < /dev/null 2>&1 |
  grep -q 'this build has no window'; then
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:$n timeout 20 "$bin" --unit-ns 0 --samples 3 \
    < /dev/null > /dev/null 2> "$dir/e"
  rc=$?
  [ $rc -eq 0 ] || fail "DISPLAY=:$n, no server: status $rc"
  [ "$(cat "$dir/e")" = "glovescope: the window could not open (cannot connect to the display :$n), so the run is headless; --video headless runs so without trying" ] ||
    fail "DISPLAY=:$n, no server, says: $(cat "$dir/e")"
  env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:$n timeout 20 "$bin" --unit-ns 0 --samples 3 -q \
    < /dev/null > /dev/null 2> "$dir/e"
  [ -s "$dir/e" ] && fail "DISPLAY=:$n, no server, -q says: $(cat "$dir/e")"
fi

# --- --probe: the ports listed; the one given asked whether a glove answers -----------------
probe() {  # want-status args...: standard output in $dir/probe
  local want=$1
  shift
  timeout 30 "$bin" --probe "$@" < /dev/null > "$dir/probe" 2> "$dir/e"
  local rc=$?
  [ $rc -eq "$want" ] || fail "--probe $*: status $rc, not $want: $(cat "$dir/e")"
  [ "$(head -n 1 "$dir/probe")" = "ports on this machine:" ] && grep -qE '^  sim +the simulated glove' "$dir/probe" ||
    fail "--probe $*: the simulated glove is not listed: $(cat "$dir/probe")"
}
probe 0
[ "$(tail -n 1 "$dir/probe")" = "glovescope --probe --port PORT asks one of them whether a glove answers" ] ||
  fail "--probe alone ends: $(tail -n 1 "$dir/probe")"
probe 0 --port sim --unit-ns 0
tail -n 1 "$dir/probe" | grep -qE '^glovescope: a glove answers on sim: x -?[0-9]+ y -?[0-9]+ z -?[0-9]+$' ||
  fail "--probe --port sim says: $(tail -n 1 "$dir/probe")"
printf 'sample -5 6 7 0 255 255\nkey\n' > "$dir/one.txt"
probe 0 --scenario "$dir/one.txt" --unit-ns 0
[ "$(tail -n 1 "$dir/probe")" = "glovescope: a glove answers on sim: x -5 y 6 z 7" ] ||
  fail "--probe on a scenario's glove says: $(tail -n 1 "$dir/probe")"
printf 'unplug\n' > "$dir/unplugged.txt"
for unit in 0 1000; do
  probe 1 --scenario "$dir/unplugged.txt" --unit-ns $unit
  [ "$(tail -n 1 "$dir/probe")" = "glovescope: no glove answers on sim: the mode command went out, and 502 polls saw no report" ] ||
    fail "--probe on an unplugged glove, --unit-ns $unit, says: $(tail -n 1 "$dir/probe")"
done
probe 2 --port /dev/null
[ "$(cat "$dir/e")" = "glovescope: /dev/null: not a ppdev device; give a parallel port, e.g. --port ppdev:/dev/parport0" ] ||
  fail "--probe --port /dev/null says: $(cat "$dir/e")"

# --- The command line: misspelt, misplaced, malformed and repeated: each one line, the way to
# the help, and status 2 ---------------------------------------------------------------------
told() {  # want args...: one line, then the way to --help, status 2, nothing made
  local want=$1
  shift
  timeout 10 "$bin" "$@" < /dev/null > /dev/null 2> "$dir/e"
  local rc=$?
  [ $rc -eq 2 ] || fail "'$*': status $rc, not 2"
  [ "$(cat "$dir/e")" = "glovescope: $want
Try 'glovescope --help'." ] || fail "'$*' says '$(cat -v "$dir/e")', not 'glovescope: $want' and the way to the help"
}
while IFS='|' read -r args want; do
  # shellcheck disable=SC2086
  told "$want" $args
done << 'EOF_CASES'
two.txt|unexpected argument 'two.txt'; did you mean --scenario two.txt?
shot.png|unexpected argument 'shot.png'; did you mean --screenshot shot.png?
--scenaro x|unknown option '--scenaro'; did you mean --scenario?
--recrd=x|unknown option '--recrd'; did you mean --record?
--vidoe window|unknown option '--vidoe'; did you mean --video?
-stats|unknown option '-stats'; did you mean --stats?
--sampl 3|unknown option '--sampl'; did you mean --samples?
--frobnicate|unknown option '--frobnicate'
--uinput joystick --uinput pointer|--uinput is given twice, 'joystick' and 'pointer'; give it once
--time 1 --samples 3 --time=2|--time is given twice, '1' and '2'; give it once
--trace a.txt --trace b.txt|--trace is given twice, 'a.txt' and 'b.txt'; give it once
--video headless --stats --video=window|--video is given twice, 'headless' and 'window'; give it once
--screenshot shot.jpg|--screenshot writes a PNG: give it a name ending in .png, not 'shot.jpg'
--readout paper|--readout is auto, screen, stdout, both, lines, scenario, json or csv, not 'paper'
--time 0|--time needs a number of seconds above 0, such as 30 or 2.5, not '0'
--time soon|--time needs a number of seconds above 0, such as 30 or 2.5, not 'soon'
--samples -3|--samples needs a whole number of samples from 1 up, not '-3'
--samples=0|--samples needs a whole number of samples from 1 up, not '0'
--stats=yes|--stats takes no value
EOF_CASES
# Control bytes from the command line reach the terminal escaped, as a scenario's words do.
told "unknown option '--fo\\x1B[2Jo'" $'--fo\e[2Jo'
told "unexpected argument 'x\\x1B[31m.txt'; did you mean --scenario x\\x1B[31m.txt?" $'x\e[31m.txt'
told "--readout is auto, screen, stdout, both, lines, scenario, json or csv, not '\\x07\\x1B'" --readout $'\a\e'
# ... and so do the values in the lines of a start that fails.
for args in "--trace|/nonexistent/\e[31m.txt|glovescope: cannot create trace /nonexistent/\\x1B[31m.txt: No such file or directory" \
  "--port|/dev/\e[31m|glovescope: /dev/\\x1B[31m: no such device"; do
  IFS='|' read -r opt value want <<< "$args"
  run "$opt" "$(printf "$value")" > /dev/null 2> "$dir/e"
  case $(cat "$dir/e") in "$want"*) ;; *) fail "$opt with an escape sequence says: $(cat -v "$dir/e")" ;; esac
done
# A scenario that cannot be had is named with its option, in one line.
"$bin" --scenario /nonexistent.txt < /dev/null > /dev/null 2> "$dir/e"
rc=$?
[ $rc -eq 2 ] && [ "$(cat "$dir/e")" = "glovescope: --scenario /nonexistent.txt: No such file or directory" ] ||
  fail "--scenario /nonexistent.txt: status $rc, says '$(cat "$dir/e")'"
# What may be given more than once adds a value; the same value twice is no mistake.
run --samples 2 --video headless --unit-ns=0 > /dev/null 2> "$dir/e" || fail "the same value twice: $(cat "$dir/e")"
run --samples 2 --send osc.udp://127.0.0.1:9 --send osc.udp://127.0.0.1:9/two > /dev/null 2> "$dir/e" ||
  fail "--send twice: $(cat "$dir/e")"
# "-": standard output for --trace and --record, the readout then on the screen; standard input
# for --scenario.
run --scenario "$dir/s.txt" --trace - > "$dir/dash.trace" 2> "$dir/e" || fail "--trace -: $(cat "$dir/e")"
cmp -s "$dir/dash.trace" "$dir/t.auto" || fail "--trace -: not the trace"
[ -e ./- ] && fail "--trace - made a file named -"
timeout 20 "$bin" --video headless --unit-ns 0 --scenario - --record - < "$dir/s.txt" > "$dir/dash.rec" 2> "$dir/e" ||
  fail "--scenario - --record -: $(cat "$dir/e")"
cmp -s "$dir/dash.rec" "$dir/r.auto" || fail "--scenario - --record -: not the recording"
run --scenario "$dir/s.txt" --screenshot - > "$dir/dash.png" 2> "$dir/e" || fail "--screenshot -: $(cat "$dir/e")"
cmp -s "$dir/dash.png" "$dir/p.screen.png" || fail "--screenshot -: not the screen"
run --scenario "$dir/s.txt" --trace - --readout lines > "$dir/dash.out" 2> "$dir/e"
[ "$(cat "$dir/e")" = "glovescope: --trace - is standard output, where the readout goes" ] ||
  fail "--trace - --readout lines says: $(cat "$dir/e")"
# What --help says works does: -h, and a value after an equals sign.
"$bin" -h > "$dir/h" && grep -q -- '-h' "$dir/h" || fail "-h is not in --help, or does not work"
grep -q -- '--time=30' "$dir/h" || fail "--help does not say that --opt=value works"
run --samples=3 --readout=lines > "$dir/eq.out" && [ "$(wc -l < "$dir/eq.out")" -eq 3 ] ||
  fail "--samples=3 --readout=lines did not give 3 lines"

finish scripting_e2e "all passed"
