#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The parallel port on a real kernel, in the virtual machine of tests/vm/run.sh: the kernel's
# ppdev driver and direct register access on the machine's port at 0x278, which has no glove
# behind it (its data line reads high), and the real-time scheduling the kernel grants or not.
# Usage (in the guest): port_e2e.sh path/to/glovescope
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"
program "${1:-}"
here=$(cd "$(dirname "$0")" && pwd)
holder=$here/port_holder.py

[ "${GLOVESCOPE_VM:-}" = 1 ] || { echo "port_e2e.sh runs in the guest: tests/vm/run.sh $0 $*"; exit 2; }
[ -c /dev/parport0 ] || { echo "FAIL: no /dev/parport0 in the guest"; exit 1; }
lp_gid=$(getent group lp | cut -d: -f3)
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
nobody_lp=(setpriv --reuid=65534 --regid=65534 "--groups=$lp_gid")

# The data register at 0x278, through /dev/port: read, or set.
data_reg() {
  python3 -c 'import os, sys
fd = os.open("/dev/port", os.O_RDWR)
if len(sys.argv) > 1: os.pwrite(fd, bytes([int(sys.argv[1], 16)]), 0x278)
else: print("%02x" % os.pread(fd, 1, 0x278)[0])' "$@"
}

# Waits for process PID to end (status in $rc), killing it after ten seconds.
end_or_kill() {
  if ! await -t 10 ended "$1"; then
    fail "process $1 did not end: $(tr '\r' '\n' < "$dir/err" | tail -n 3)"
    kill -KILL "$1"
  fi
  wait "$1"
  rc=$?
}

# Runs COMMAND... (glovescope and its arguments, perhaps behind setpriv) until WHEN, then ends
# it as HOW says: key (a key on standard input), or a signal (TERM, INT, HUP).  WHEN is a number
# of seconds, or a shell condition to wait for (a minute at most, said as a failure: an emulated
# machine under load is slow).  Its standard error goes to $dir/err, its exit status to $rc, its
# process id to $pid while it runs.
run_for() {
  local when=$1 how=$2 keys
  shift 2
  # A shell's background job ignores SIGINT unless told otherwise.
  if [ "$how" = key ]; then
    mkfifo "$dir/keys"
    env --default-signal=INT "$@" --video headless < "$dir/keys" > /dev/null 2> "$dir/err" &
    pid=$!
    exec {keys}> "$dir/keys"
    rm "$dir/keys"
  else
    env --default-signal=INT "$@" --video headless < /dev/null > /dev/null 2> "$dir/err" &
    pid=$!
  fi
  if [[ $when =~ ^[0-9.]+$ ]]; then
    sleep "$when"
  else
    local i
    for i in $(seq 600); do eval "$when" && break; kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    eval "$when" || fail "$* did not come to: $when (in a minute)"
  fi
  if [ "$how" = key ]; then
    printf q >&"$keys"
    exec {keys}>&-
  else
    kill -"$how" "$pid"
  fi
  end_or_kill "$pid"
}

# --- No glove: the data line reads high ------------------------------------------------------
# The program polls, finds no header, sends the mode command again after 502 polls (eight status
# reads each), says on its status line that the glove does not answer, and leaves both lines low
# at the end, whichever way it ends.  It is ended once the trace holds the second mode command
# (while it runs, the trace is written to a hidden file beside it, renamed at the end).
declare -A end_status=([key]=0 [TERM]=143 [INT]=130 [HUP]=129)
mode_commands() { cat "$dir/t.txt" "$dir"/.t.txt.* 2> /dev/null | grep -c '^fdelay 4750$'; }
while read -r port how; do
  what="--port $port, ended by $how"
  data_reg ff  # both lines high before: only the program can have brought them low
  rm -f "$dir/t.txt"
  run_for '[ "$(mode_commands)" -ge 2 ]' "$how" "$bin" --port "$port" --unit-ns 100 --trace "$dir/t.txt"
  [ "$rc" -eq "${end_status[$how]}" ] || fail "$what: exit status $rc, not ${end_status[$how]}: $(cat "$dir/err")"
  low=0
  for v in $(grep '^port_read 0x279' "$dir/t.txt" | cut -d' ' -f3 | sort -u); do
    [ $((v & 0x10)) -ne 0 ] || low=$((low + 1))
  done
  [ "$low" -eq 0 ] || fail "$what: the data line read low (in $low different status bytes) on a port with no glove"
  commands=$(mode_commands)
  between=$(sed -n '/^fdelay 4750$/,/^fdelay 4750$/p' "$dir/t.txt" | grep -c '^port_read 0x279')
  [ "$commands" -ge 2 ] || fail "$what: the mode command went out $commands times, not again after 502 polls"
  [ "$between" -ge $((502 * 8)) ] || fail "$what: $between status reads between the mode commands, not 502 polls' worth"
  last=$(grep '^port_write 0x278' "$dir/t.txt" | tail -n 1)
  [ "$last" = "port_write 0x278 0x00" ] || fail "$what: the last write is '$last', not both lines low"
  [ "$(data_reg)" = 00 ] || fail "$what: the data register reads $(data_reg) after the end through /dev/port"
  ppdata=$(python3 "$holder" data /dev/parport0)
  [ "$ppdata" = 00 ] || fail "$what: the data register reads $ppdata after the end through ppdev"
done << 'CASES'
/dev/parport0 key
ppdev:/dev/parport0 TERM
/dev/parport0 INT
io key
io HUP
CASES

# The status line, on a terminal of its own.
data_reg ff
{ sleep 2; printf q; } | script -qec "$bin --port /dev/parport0 --unit-ns 100 --video headless" /dev/null > "$dir/line"
# (The last lines may name the key typed, in place of the glove's state.)
line=$(tr '\r' '\n' < "$dir/line" | grep 'glovescope: /dev/parport0' | grep -v ' key: ' | tail -n 1)
case $line in
  *"no answer"*) ;;
  *) fail "the status line does not say the glove does not answer: '$line'" ;;
esac
grep -q 'glove answering' "$dir/line" && fail "the status line says the glove answers: $(tr '\r' '\n' < "$dir/line")"
# At the unit's own length a cycle of polls takes 4 s, and the keyboard is looked at only after
# it: a key typed at 2 s is named at once on the line, with when it will be taken.
data_reg ff
{ sleep 2; printf q; } | script -qec "$bin --port /dev/parport0 --video headless --trace $dir/k.txt" /dev/null > "$dir/line"
tr '\r' '\n' < "$dir/line" | grep -q 'glovescope: /dev/parport0 . key: ending after the mode command, in [0-9] s' ||
  fail "a key while the glove does not answer is not named on the status line: $(tr '\r' '\n' < "$dir/line" | tail -n 3)"
grep -q '^getch 113$' "$dir/k.txt" || fail "the key typed while the glove did not answer was not taken"

# --time with no glove: the run ends at the first wait after the time is up, not at the keyboard
# check a cycle later; the lines low, status 0.  How long it took is printed for the record.
data_reg ff
start=$(date +%s%N)
timeout 20 "$bin" --port /dev/parport0 --video headless --time 1 --trace "$dir/tm.txt" --stats \
  < /dev/null > /dev/null 2> "$dir/err"
rc=$? took=$((($(date +%s%N) - start) / 1000000))
echo "port_e2e: --time 1 with no glove on /dev/parport0 ran $took ms from the shell;" \
  "$(sed -n 's/.* delay units in \([0-9.]*\) s .*/\1 s from its start to its end/p' "$dir/err")"
[ $rc -eq 0 ] || fail "--time 1 with no glove: status $rc: $(cat "$dir/err")"
[ "$(tail -n 2 "$dir/tm.txt" | tr '\n' ' ')" = "fdelay 8000 port_write 0x278 0x00 " ] ||
  fail "--time 1 with no glove: the trace ends $(tail -n 3 "$dir/tm.txt" | tr '\n' ' ')"
grep -q '^getch' "$dir/tm.txt" && fail "--time 1 with no glove: ended at the keyboard check"
polls=$(awk '/^fdelay 4750$/ { n = 0 } /^fdelay 8000$/ { n++ } END { print n }' "$dir/tm.txt")
[ "$polls" -lt 502 ] || fail "--time 1 with no glove: $polls polls after the last mode command"
[ "$(data_reg)" = 00 ] || fail "--time 1 with no glove: the data register reads $(data_reg) after the end"

# --- Ports that cannot be had: one line on stderr, status 2, the port untouched ---------------
# Each case: the holder on the port (none, exclusive, shared), who runs it, the port, the
# words its one line must have.
check_refused() {  # what expected-words command...
  local what=$1 words=$2
  shift 2
  data_reg ff
  err=$(timeout 20 "$@" --video headless < /dev/null 2>&1 > /dev/null 7>&-)
  rc=$?
  [ $rc -eq 2 ] || fail "$what: exit status $rc, not 2: $err"
  [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "$what: not one line: $err"
  case $err in "glovescope: "*"$words"*) ;; *) fail "$what: '$err' does not say '$words'" ;; esac
  [ "$(data_reg)" = ff ] || fail "$what: the port was written to ($(data_reg))"
}

# Held exclusively by another program: the kernel lets no one else register on the port.
mkfifo "$dir/hold"
python3 "$holder" hold /dev/parport0 exclusive < "$dir/hold" > "$dir/held" &
holder_pid=$!
exec 7> "$dir/hold"
await_line held "$dir/held"
check_refused "a port held exclusively" "in use by ppdev" "$bin" --port /dev/parport0
exec 7>&-
wait "$holder_pid" || fail "the exclusive holder failed"

# --- --probe: the ports listed, the one given asked; no glove here answers ---------------------
probe() {  # args...: standard output in $dir/probe, status in $rc
  timeout 30 "$@" < /dev/null > "$dir/probe" 2> "$dir/err"
  rc=$?
}
probe "$bin" --probe
[ "$rc" -eq 0 ] || fail "--probe: status $rc: $(cat "$dir/err")"
grep -qE '^  /dev/parport0 +ppdev; free$' "$dir/probe" || fail "--probe does not list /dev/parport0 as free: $(cat "$dir/probe")"
grep -qE '^  io +direct register access' "$dir/probe" || fail "--probe does not list io for root: $(cat "$dir/probe")"
probe "${nobody[@]}" "$bin" --probe
grep -qE '^  /dev/parport0 +ppdev; permission denied' "$dir/probe" || fail "--probe as a user without access: $(cat "$dir/probe")"
grep -q '^  io ' "$dir/probe" && fail "--probe lists io for a user who may not have it"
for port in /dev/parport0 io; do
  data_reg ff
  probe "$bin" --probe --port $port --unit-ns 100
  [ "$rc" -eq 1 ] || fail "--probe --port $port, no glove: status $rc, not 1: $(cat "$dir/err")"
  [ "$(tail -n 1 "$dir/probe")" = "glovescope: no glove answers on $port: the mode command went out, and 502 polls saw no report" ] ||
    fail "--probe --port $port, no glove, says: $(tail -n 1 "$dir/probe")"
  [ "$(data_reg)" = 00 ] || fail "--probe --port $port: the lines are not left low ($(data_reg))"
done
python3 "$holder" hold /dev/parport0 exclusive < "$dir/hold" > "$dir/held" &
holder_pid=$!
exec 7> "$dir/hold"
await_line held "$dir/held"
probe "$bin" --probe --port /dev/parport0
[ "$rc" -eq 2 ] || fail "--probe --port on a port held: status $rc, not 2"
grep -q "in use by ppdev" "$dir/err" || fail "--probe --port on a port held says: $(cat "$dir/err")"
grep -qE "^  /dev/parport0 +ppdev; in use by ppdev[0-9]*; open in python3 \(pid $holder_pid\)$" "$dir/probe" ||
  fail "--probe does not say who holds the port: $(cat "$dir/probe")"
exec 7>&-
wait "$holder_pid" || fail "the exclusive holder failed"

# Claimed (not exclusively) by another program: refused at once rather than waited for, since
# ppdev holds one lock over all its ports while a claim waits and the other program could not
# even let go.  That program goes on undisturbed and releases the port when it wants.
python3 "$holder" hold /dev/parport0 shared < "$dir/hold" > "$dir/held" &
holder_pid=$!
exec 7> "$dir/hold"
await_line held "$dir/held"
check_refused "a port another program has claimed" "in use by ppdev" "$bin" --port /dev/parport0
exec 7>&-
await -t 5 ended "$holder_pid"
if kill -0 "$holder_pid" 2> /dev/null; then
  fail "the program holding the port cannot let it go: $(cat /proc/$holder_pid/wchan)"
  kill -KILL "$holder_pid"
fi
wait "$holder_pid" || fail "the shared holder failed"

# Registered by the printer driver, which claims the port only while it prints: shared.
modprobe -d "$GLOVESCOPE_VM_MODROOT" lp || fail "cannot load lp"
run_for 1 key "$bin" --port /dev/parport0 --unit-ns 100
[ "$rc" -eq 0 ] || fail "a port lp has registered: exit status $rc: $(cat "$dir/err")"
grep -q '^glovescope: /dev/parport0: another driver (lp?) has the port registered; sharing it$' "$dir/err" ||
  fail "a port lp has registered: no line about sharing: $(cat "$dir/err")"
rmmod lp || fail "cannot unload lp"

# No access to the device, then access through the lp group (as the package's udev rule gives).
chgrp lp /dev/parport0
chmod 0660 /dev/parport0
check_refused "a user without access" "permission denied; join the lp group" "${nobody[@]}" "$bin" --port /dev/parport0
run_for 1 key "${nobody_lp[@]}" "$bin" --port /dev/parport0 --unit-ns 100
[ "$rc" -eq 0 ] || fail "a user in the lp group: exit status $rc: $(cat "$dir/err")"
# Direct access is root's (or CAP_SYS_RAWIO's) alone.
check_refused "--port io as a user" "needs root or CAP_SYS_RAWIO" "${nobody[@]}" "$bin" --port io

# ppdev not loaded: no device; direct access needs no ppdev.  Loaded again, the port is back.
rmmod ppdev || fail "cannot unload ppdev"
check_refused "ppdev not loaded" "modprobe parport_pc ppdev" "$bin" --port /dev/parport0
run_for 1 key "$bin" --port io --unit-ns 100
[ "$rc" -eq 0 ] || fail "--port io without ppdev: exit status $rc: $(cat "$dir/err")"
modprobe -d "$GLOVESCOPE_VM_MODROOT" ppdev || fail "cannot load ppdev again"
for _ in $(seq 50); do [ -c /dev/parport0 ] && break; sleep 0.1; done
run_for 1 key "$bin" --port /dev/parport0 --unit-ns 100
[ "$rc" -eq 0 ] || fail "ppdev loaded again: exit status $rc: $(cat "$dir/err")"

# --- Real-time scheduling: granted by RLIMIT_RTPRIO to a user who is not root ------------------
# Each case: RLIMIT_RTPRIO and RLIMIT_MEMLOCK (soft:hard), the start of the program's line, the
# policy the kernel reports for the running program.
chgrp lp /dev/parport0
chmod 0660 /dev/parport0
while IFS='|' read -r rtprio memlock words policy; do
  what="RLIMIT_RTPRIO $rtprio, RLIMIT_MEMLOCK $memlock, as a user"
  prlimit "--rtprio=$rtprio" "--memlock=$memlock" "${nobody_lp[@]}" "$bin" --port /dev/parport0 \
    --video headless < /dev/null > /dev/null 2> "$dir/err" &
  pid=$!
  await_line "real-time scheduling" "$dir/err"  # said once the kernel has answered
  got=$(chrt -p "$pid" 2>&1)
  kill -TERM "$pid"
  end_or_kill "$pid"
  grep -qF "glovescope: $words" "$dir/err" || fail "$what: no '$words': $(cat "$dir/err")"
  case $got in *"policy: $policy"*) ;; *) fail "$what: the kernel says '$got', not $policy" ;; esac
done << 'CASES'
20:20|unlimited:unlimited|real-time scheduling (SCHED_FIFO, priority 10; given up after 0.1 s without a sleep), memory locked|SCHED_FIFO
5:5|8388608:8388608|real-time scheduling (SCHED_FIFO, priority 5;|SCHED_FIFO
0:0|unlimited:unlimited|no real-time scheduling (not allowed: RLIMIT_RTPRIO is 0;|SCHED_OTHER
CASES

# --- Nothing inside a byte read, as the kernel sees it ----------------------------------------
# strace (the real system calls on the real driver) with every output on: the trace, the
# recording, a screenshot, the OSC stream over UDP and over TCP to liblo's oscdump, the readout
# on standard output too.
if command -v strace > /dev/null && command -v oscdump > /dev/null; then
  oscdump -L osc.tcp://:9001 > /dev/null 2>&1 &
  dump=$!
  for _ in $(seq 100); do ss -Hltn "sport = :9001" | grep -q . && break; sleep 0.05; done
  { sleep 3; printf q; } | strace -f -qq -o "$dir/strace" "$bin" --port /dev/parport0 --unit-ns 100 \
    --video headless --trace "$dir/t.txt" --record "$dir/r.txt" --screenshot "$dir/s.png" \
    --send osc.udp://127.0.0.1:9000 --send osc.tcp://127.0.0.1:9001 --readout both \
    > "$dir/readout" 2> "$dir/err" ||
    fail "the run under strace: $(cat "$dir/err")"
  kill "$dump"
  wait "$dump" 2> /dev/null
  python3 "$here/quiet_bytes.py" "$dir/strace" "$dir/t.txt" /dev/parport0 || fail "a byte read was not quiet"
else
  fail "strace or oscdump is missing (scripts/test installs them)"
fi

finish port "every port check on the real kernel passed"
