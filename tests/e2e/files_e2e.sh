#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Files and signals that never lie, against the built program: a stalled reader, a failed start,
# a full disk, paths that cannot be written, outputs on one file, nohup, streamed scenarios.
# Each case checks the status, the one line on stderr and the state of every file afterwards.
# Usage: files_e2e.sh path/to/glovescope
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"
full=
cleanup() {
  jobs -p | xargs -r kill 2> /dev/null
  [ -n "$full" ] && umount "$full" 2> /dev/null
}

printf 'sample 1 2 3 4 5 6\nsample 7 8 9 10 11 12\nkey\n' > "$dir/ok.txt"
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "sample %d %d 0 1 2 0xff\n", i % 200 - 100, i % 150 - 75
  print "key" }' > "$dir/many.txt"

# run EXPECTED-STATUS STDERR-FRAGMENT ARGS...: one line on stderr, holding the fragment.
run() {
  local want=$1 frag=$2
  shift 2
  "$bin" --unit-ns 0 --video headless "$@" < /dev/null > "$dir/out" 2> "$dir/err"
  local rc=$?
  [ $rc -eq "$want" ] || fail "$*: status $rc, not $want ($(head -c 300 "$dir/err"))"
  if [ -n "$frag" ]; then
    [ "$(wc -l < "$dir/err")" -eq 1 ] || fail "$*: not one line on stderr: $(cat "$dir/err")"
    grep -qF -- "$frag" "$dir/err" || fail "$*: stderr lacks '$frag': $(cat "$dir/err")"
  fi
}
unchanged() {  # file expected-text
  [ "$(cat "$1" 2> /dev/null)" = "$2" ] || fail "$1 was changed: $(head -c 100 "$1" 2> /dev/null)"
}
no_temp_left() {
  local left
  left=$(find "$dir" -name '.*.??????' | head -n 3)
  [ -z "$left" ] || fail "temporary files left behind: $left"
}

# --- A failed start changes no file of the user's --------------------------------------------
echo data > "$dir/p.txt"
run 2 "/nonexistent/r" --scenario "$dir/ok.txt" --trace "$dir/p.txt" --record /nonexistent/r
unchanged "$dir/p.txt" data
echo target > "$dir/target.txt"
ln -s target.txt "$dir/link"
run 2 "/nonexistent/s.png" --scenario "$dir/ok.txt" --record "$dir/link" --screenshot /nonexistent/s.png
unchanged "$dir/target.txt" target
[ -L "$dir/link" ] || fail "the link was removed"
no_temp_left

# --- Through a link, the link's target is what is written ------------------------------------
run 0 "" --scenario "$dir/ok.txt" --trace "$dir/link"
[ -L "$dir/link" ] || fail "writing through a link replaced the link"
[ "$(tail -n 1 "$dir/target.txt")" = "port_write 0x278 0x00" ] || fail "the link's target holds no trace"
# An existing file keeps its permissions when it is replaced.
echo old > "$dir/mode.txt"
chmod 640 "$dir/mode.txt"
run 0 "" --scenario "$dir/ok.txt" --trace "$dir/mode.txt"
[ "$(stat -c %a "$dir/mode.txt")" = 640 ] || fail "a replaced trace has mode $(stat -c %a "$dir/mode.txt"), not 640"

# --- Paths that cannot be written are refused before the run ----------------------------------
mkdir "$dir/adir"
run 2 "Is a directory" --scenario "$dir/ok.txt" --screenshot "$dir/adir"
cp "$(command -v sleep)" "$dir/prog"
"$dir/prog" 30 &
prog=$!
running() { [ "$(readlink "/proc/$prog/exe")" = "$dir/prog" ]; }
await running || fail "the program to be busy did not start"
run 2 "Text file busy" --scenario "$dir/ok.txt" --screenshot "$dir/prog"
kill $prog 2> /dev/null
run 2 "/dev/full" --scenario "$dir/ok.txt" --record /dev/full
# A device that fails only when written ends the run as a failure, not a success.
run 2 "/dev/full: No space left on device" --scenario "$dir/ok.txt" --trace /dev/full
run 2 "/dev/full: No space left on device" --scenario "$dir/ok.txt" --screenshot /dev/full

# --- Outputs apart from each other and from the scenario -------------------------------------
cp "$dir/ok.txt" "$dir/x.txt"
run 2 "is the scenario being played" --scenario "$dir/x.txt" --record "$dir/x.txt"
unchanged "$dir/x.txt" "$(cat "$dir/ok.txt")"
ln -s x.txt "$dir/xlink"
run 2 "is the scenario being played" --scenario "$dir/x.txt" --trace "$dir/xlink"
run 2 "name the same file" --scenario "$dir/ok.txt" --trace "$dir/s" --screenshot "$dir/s"
run 2 "name the same file" --scenario "$dir/ok.txt" --trace "$dir/s" --record "$dir/s"
run 2 "name the same file" --scenario "$dir/ok.txt" --trace "$dir/s" --record "$dir/./adir/../s"
[ -e "$dir/s" ] && fail "a refused run left $dir/s"
"$bin" --unit-ns 0 --video headless --scenario "$dir/ok.txt" --trace "$dir/so.txt" \
  < /dev/null > "$dir/so.txt" 2> "$dir/err"
[ $? -eq 2 ] && grep -qF "standard output" "$dir/err" || fail "a trace on standard output's file: $(cat "$dir/err")"

# --- Two runs recording to one file: the second is refused ------------------------------------
mkfifo "$dir/keys"
sleep 30 > "$dir/keys" &
holder=$!
"$bin" --unit-ns 1000 --video headless --record "$dir/rec.txt" < "$dir/keys" > /dev/null 2>&1 &
first=$!
await test -e "$dir/rec.txt" || fail "the first run made no recording"  # made locked, then named
run 2 "another run is recording to it" --record "$dir/rec.txt" --scenario "$dir/ok.txt"
kill -TERM $first
wait $first
kill $holder 2> /dev/null
grep -q '^key$' "$dir/rec.txt" || fail "the first run's recording was not completed"

# --- A stalled reader: a signal still ends the run at once, with the lines low ----------------
for out in record trace; do
  mkfifo "$dir/fifo.$out"
  sleep 30 < "$dir/fifo.$out" &  # opens it for reading, never reads
  reader=$!
  name=$dir/fifo.$out
  [ $out = trace ] && { mv "$name" "$name.vcd"; name=$name.vcd; }
  "$bin" --unit-ns 0 --video headless --scenario "$dir/many.txt" --"$out" "$name" \
    --screenshot "$dir/stall.png" < /dev/null > /dev/null 2> "$dir/err" &
  pid=$!
  # Until the pipe is full (however slow the build under test is), at most 20 s.
  python3 - "$name" << 'PY'
import fcntl, os, struct, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
for _ in range(400):
    if struct.unpack('i', fcntl.ioctl(fd, termios.FIONREAD, b'\0' * 4))[0] >= 60000:
        break
    time.sleep(0.05)
PY
  start=$(date +%s%N)
  kill -TERM $pid
  wait $pid
  rc=$?
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  kill $reader 2> /dev/null
  [ $rc -eq 143 ] || fail "a stalled --$out: status $rc, not 143"
  [ $ms -lt 4000 ] || fail "a stalled --$out: took $ms ms to end after SIGTERM"
  grep -qF "is not complete" "$dir/err" || fail "a stalled --$out: not reported: $(cat "$dir/err")"
  # All or nothing: the output that could not be completed keeps the others out too.
  [ -e "$dir/stall.png" ] && fail "a stalled --$out: the screenshot was put in place all the same"
  no_temp_left
done
# Standard output a pipe that nobody reads.
"$bin" --unit-ns 0 --video headless --scenario "$dir/many.txt" < /dev/null 2> /dev/null | sleep 30 &
sleep 0.5
pid=$(pgrep -n -f -- "--scenario $dir/many.txt")
if [ -n "$pid" ]; then
  start=$(date +%s%N)
  kill -TERM "$pid"
  await -t 5 ended "$pid"
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  kill -0 "$pid" 2> /dev/null && { fail "a stalled standard output: still running after SIGTERM"; kill -9 "$pid"; }
  [ $ms -lt 4000 ] || fail "a stalled standard output: took $ms ms to end after SIGTERM"
fi

# --- A signal while the files are being made: the run ends before it starts -------------------
mkfifo "$dir/noreader"
"$bin" --unit-ns 0 --video headless --scenario "$dir/ok.txt" --trace "$dir/early.txt" \
  --record "$dir/noreader" < /dev/null > /dev/null 2> "$dir/err" &
pid=$!
sleep 0.5  # blocked opening a FIFO that nobody reads
kill -TERM $pid
wait $pid
rc=$?
[ $rc -eq 143 ] || fail "a signal while opening the files: status $rc, not 143"
[ -e "$dir/early.txt" ] && fail "a signal while opening the files left the trace"
no_temp_left
[ -s "$dir/err" ] && fail "a signal while opening the files said: $(cat "$dir/err")"

# --- A full disk ------------------------------------------------------------------------------
# A 64 KiB file system of the test's own: mounted directly as root, else in a user namespace.
full=$dir/full
mkdir "$full"
in_full=()
if mount -t tmpfs -o size=64k tmpfs "$full" 2> /dev/null; then
  in_full=(env)
elif unshare -rm true 2> /dev/null; then
  full=
  in_full=(unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs "$0" && exec "$@"' "$dir/full")
else
  echo "no small file system to fill: full-disk cases skipped"
fi
if [ ${#in_full[@]} -gt 0 ]; then
  for out in trace.txt trace.vcd record.txt; do
    opt=--${out%%.*}
    [ $out = record.txt ] && opt=--record
    "${in_full[@]}" "$bin" --unit-ns 0 --video headless --scenario "$dir/many.txt" "$opt" \
      "$dir/full/$out" < /dev/null > /dev/null 2> "$dir/err"
    rc=$?
    [ $rc -eq 2 ] || fail "$out on a full disk: status $rc, not 2"
    grep -qF "No space left on device" "$dir/err" || fail "$out on a full disk: $(cat "$dir/err")"
    [ "$(wc -l < "$dir/err")" -eq 1 ] || fail "$out on a full disk: not one line: $(cat "$dir/err")"
  done
fi

# --- Signals inherited as ignored stay ignored -------------------------------------------------
sleep 30 > "$dir/keys" &
# The program has set up its signals (it catches SIGTERM): a signal sent before then would find
# nohup, or the program before it has looked at what it inherited.
running() {
  local caught
  caught=$(sed -n 's/^SigCgt:\s*//p' "/proc/$1/status" 2> /dev/null)
  [ -n "$caught" ] && (( 0x$caught & (1 << 14) ))
}
nohup "$bin" --unit-ns 1000 --video headless --trace "$dir/nohup.txt" < "$dir/keys" > /dev/null 2>&1 &
pid=$!
await running $pid || fail "under nohup, the program never started"
kill -HUP $pid
sleep 0.3
kill -0 $pid 2> /dev/null || fail "under nohup, SIGHUP ended the run"
kill -TERM $pid
wait $pid
[ $? -eq 143 ] || fail "under nohup, SIGTERM did not end the run with 143"
# A script's background job starts with SIGINT ignored.
"$bin" --unit-ns 1000 --video headless < "$dir/keys" > /dev/null 2>&1 &
pid=$!
await running $pid || fail "in a script's background job, the program never started"
kill -INT $pid
sleep 0.3
kill -0 $pid 2> /dev/null || fail "in a script's background job, SIGINT ended the run"
kill -TERM $pid
wait $pid
[ $? -eq 143 ] || fail "in a script's background job, SIGTERM did not end the run with 143"

# --- Scenarios from a pipe, with a byte-order mark; a mistake late in a pipe -------------------
printf '\xef\xbb\xbfsample 5 6 7 8 9 10\nkey\n' | "$bin" --unit-ns 0 --video headless \
  --scenario /dev/stdin > "$dir/out" 2> "$dir/err"
[ $? -eq 0 ] || fail "a scenario on standard input with a byte-order mark: $(cat "$dir/err")"
[ "$(cat "$dir/out")" = "   5    6    7    8  9  a  " ] || fail "the piped scenario's readout: $(cat "$dir/out")"
# The run a broken scenario drove is void: no output is left, a new recording neither.
{ cat "$dir/ok.txt" | head -n 2; echo "bogus 1"; } | "$bin" --unit-ns 0 --video headless \
  --scenario /dev/stdin --trace "$dir/late.txt" --record "$dir/late.rec" > /dev/null 2> "$dir/err"
rc=$?
[ $rc -eq 2 ] || fail "a mistake late in a piped scenario: status $rc, not 2"
[ "$(cat "$dir/err")" = "glovescope: /dev/stdin:3: unknown event 'bogus'" ] || fail "a mistake late in a pipe: $(cat "$dir/err")"
[ -e "$dir/late.txt" ] && fail "a failed run left its trace"
[ -e "$dir/late.rec" ] && fail "a failed run on a piped scenario left its new recording"
no_temp_left
# "-" is standard input, as --scenario /dev/stdin.
printf 'sample 5 6 7 8 9 10\nkey\n' | "$bin" --unit-ns 0 --video headless --scenario - \
  > "$dir/out" 2> "$dir/err"
[ "$(cat "$dir/out")" = "   5    6    7    8  9  a  " ] || fail "--scenario -: $(cat "$dir/out") $(cat "$dir/err")"

# --- All or nothing: an output that fails at the end keeps every other target as it was -------
for other in "--trace $dir/aon.txt" "--record $dir/aon.txt" "--trace $dir/aon.vcd"; do
  echo kept > "${other#* }"
  # shellcheck disable=SC2086
  run 2 "cannot write screenshot /dev/full" --scenario "$dir/ok.txt" $other --screenshot /dev/full
  unchanged "${other#* }" kept
  no_temp_left
done
run 2 "cannot write trace /dev/full" --scenario "$dir/ok.txt" --trace /dev/full --screenshot "$dir/aon.png"
[ -e "$dir/aon.png" ] && fail "a failed run put its screenshot in place"

# --- One file by two paths, standard error, standard output that is not a file -----------------
mkdir -p "$dir/b1" "$dir/b2"
bound=
if mount --bind "$dir/b1" "$dir/b2" 2> /dev/null; then
  bound=yes
  run 2 "name the same file" --scenario "$dir/ok.txt" --trace "$dir/b1/n.txt" --record "$dir/b2/n.txt"
  [ -e "$dir/b1/n.txt" ] && fail "a refused run left b1/n.txt"
  # A file with a file bound over it cannot be renamed over: refused at start, not at the end.
  echo under > "$dir/b1/f.txt"
  echo over > "$dir/over.txt"
  mount --bind "$dir/over.txt" "$dir/b1/f.txt"
  run 2 "cannot create trace $dir/b1/f.txt: Device or resource busy" --scenario "$dir/ok.txt" --trace "$dir/b1/f.txt"
  umount "$dir/b1/f.txt"
  umount "$dir/b2"
else
  echo "no bind mount: the bind-mount cases skipped"
fi
run 2 "name the same file" --scenario "$dir/ok.txt" --trace "$dir/adir/../n.txt" --record "$dir/n.txt"
echo "the log" > "$dir/run.log"
"$bin" --unit-ns 0 --video headless --scenario "$dir/ok.txt" --trace /dev/stderr < /dev/null \
  > /dev/null 2>> "$dir/run.log"
[ $? -eq 2 ] || fail "--trace /dev/stderr: not refused"
grep -qF "is standard error" "$dir/run.log" || fail "--trace /dev/stderr: $(cat "$dir/run.log")"
[ "$(head -n 1 "$dir/run.log")" = "the log" ] || fail "--trace /dev/stderr replaced the log"
"$bin" --unit-ns 0 --video headless --scenario "$dir/ok.txt" --trace /dev/stdout < /dev/null \
  2> "$dir/err" | cat > /dev/null
[ "${PIPESTATUS[0]}" -eq 2 ] && grep -qF "is standard output" "$dir/err" || fail "--trace /dev/stdout into a pipe: $(cat "$dir/err")"
# Standard output is the readout's only when --readout puts it there: otherwise a recording may
# go there, whole.
while read -r readout want; do
  "$bin" --unit-ns 0 --video headless --scenario "$dir/ok.txt" --readout "$readout" \
    --record /dev/stdout < /dev/null 2> "$dir/err" > "$dir/so.rec"
  rc=$?
  if [ "$want" = refused ]; then
    [ $rc -eq 2 ] && grep -qF "is standard output, where the readout goes" "$dir/err" ||
      fail "--readout $readout --record /dev/stdout: status $rc, $(cat "$dir/err")"
  else
    [ $rc -eq 0 ] && [ "$(tail -n 1 "$dir/so.rec")" = key ] && ! grep -qv '^\(#\|wait\|sample\|key\)' "$dir/so.rec" ||
      fail "--readout $readout --record /dev/stdout: status $rc, $(cat "$dir/err"), standard output: $(head -c 200 "$dir/so.rec")"
  fi
done << 'EOF_CASES'
screen written
stdout refused
both refused
lines refused
auto refused
EOF_CASES
# Any number of outputs may go to one device that takes anything.
run 0 "" --scenario "$dir/ok.txt" --trace /dev/null --record /dev/null --screenshot /dev/null
# Standard output a socket (as under systemd): the readout is written to it.
python3 -c '
import socket, subprocess, sys
a, b = socket.socketpair()
rc = subprocess.call(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=a, stderr=subprocess.DEVNULL)
a.close()
got = b.makefile("rb").read()
sys.exit(0 if rc == 0 and got.startswith(b"   1    2    3") else 1)' \
  "$bin" --unit-ns 0 --video headless --scenario "$dir/ok.txt" || fail "standard output a socket: not written"

# --- Targets that pass for writing but cannot be replaced: refused at start ---------------------
if id nobody > /dev/null 2>&1 && command -v setpriv > /dev/null; then
  mkdir "$dir/sticky"
  chmod 1777 "$dir/sticky"
  chmod o+x "$dir"
  echo theirs > "$dir/sticky/theirs.txt"
  chmod 666 "$dir/sticky/theirs.txt"
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  "${as_nobody[@]}" "$bin" --unit-ns 0 --video headless --scenario "$dir/ok.txt" \
    --trace "$dir/sticky/theirs.txt" < /dev/null > /dev/null 2> "$dir/err"
  rc=$?
  [ $rc -eq 2 ] && grep -qF "cannot create trace $dir/sticky/theirs.txt: Operation not permitted" "$dir/err" ||
    fail "another user's file in a sticky directory: status $rc: $(cat "$dir/err")"
  unchanged "$dir/sticky/theirs.txt" theirs
  # Replacing a user's file as root leaves it the user's, with its mode.
  echo mine > "$dir/owned.txt"
  chown nobody:nogroup "$dir/owned.txt"
  chmod 600 "$dir/owned.txt"
  run 0 "" --scenario "$dir/ok.txt" --trace "$dir/owned.txt"
  [ "$(stat -c %U:%G:%a "$dir/owned.txt")" = "nobody:nogroup:600" ] ||
    fail "a replaced file is $(stat -c %U:%G:%a "$dir/owned.txt"), not nobody:nogroup:600"
else
  echo "no user nobody or no setpriv: the other-user cases skipped"
fi

# A replaced file keeps its extended attributes (an ACL is one), where the file system has them.
echo old > "$dir/xattr.txt"
if python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.glovescope", b"kept")' "$dir/xattr.txt" 2> /dev/null; then
  run 0 "" --scenario "$dir/ok.txt" --trace "$dir/xattr.txt"
  python3 -c 'import os, sys; sys.exit(os.getxattr(sys.argv[1], "user.glovescope") != b"kept")' \
    "$dir/xattr.txt" 2> /dev/null || fail "a replaced file lost its extended attribute"
else
  echo "no user extended attributes here: that case skipped"
fi

# --- ulimit -f: a file past its limit is a write error, not the end of the program ------------
for out in trace record; do
  rm -f "$dir/big.$out"
  (ulimit -f 64; exec "$bin" --unit-ns 0 --video headless --scenario "$dir/many.txt" \
    --"$out" "$dir/big.$out" < /dev/null > /dev/null 2> "$dir/err")
  rc=$?
  [ $rc -eq 2 ] || fail "--$out past ulimit -f: status $rc, not 2"
  grep -qF "File too large" "$dir/err" && [ "$(wc -l < "$dir/err")" -eq 1 ] || fail "--$out past ulimit -f: $(cat "$dir/err")"
  no_temp_left
done
[ "$(tail -c 1 "$dir/big.record" | od -An -c | tr -d ' ')" = '\n' ] || fail "a recording past ulimit -f ends mid-line"
[ -e "$dir/big.trace" ] && fail "a trace past ulimit -f was put in place"

# --- Every signal that ends a process ends the run as SIGTERM does ----------------------------
sleep 30 > "$dir/keys" &
holder=$!
# The run is under way once its trace has been written to (at the first long wait): a signal
# before its files are open ends it before it starts, with nothing to complete.
tracing() {
  local f
  for f in "$1"/."$2".*; do [ -s "$f" ] && return 0; done
  return 1
}
for sig in USR1 ALRM USR2 RTMIN; do
  "$bin" --unit-ns 1000 --video headless --trace "$dir/sig.txt" --record "$dir/sig.rec" \
    < "$dir/keys" > /dev/null 2> "$dir/err" &
  pid=$!
  await tracing "$dir" sig.txt || fail "SIG$sig: the run never wrote its trace"
  kill -s "$sig" $pid
  wait $pid
  rc=$?
  want=$((128 + $(kill -l "$sig")))
  [ $rc -eq $want ] || fail "SIG$sig: status $rc, not $want"
  [ "$(tail -n 1 "$dir/sig.txt")" = "port_write 0x278 0x00" ] || fail "SIG$sig: the trace is not complete"
  grep -q '^key$' "$dir/sig.rec" || fail "SIG$sig: the recording is not complete"
  no_temp_left
  rm -f "$dir/sig.txt" "$dir/sig.rec"
done
# The directory renamed during the run: its files are finished where it went.
mkdir "$dir/moving"
"$bin" --unit-ns 1000 --video headless --trace "$dir/moving/t.txt" --record "$dir/moving/r.txt" \
  < "$dir/keys" > /dev/null 2> "$dir/err" &
pid=$!
await tracing "$dir/moving" t.txt || fail "a directory renamed during the run: no trace written"
mv "$dir/moving" "$dir/moved"
kill -TERM $pid
wait $pid
rc=$?
[ $rc -eq 143 ] || fail "a directory renamed during the run: status $rc: $(cat "$dir/err")"
[ "$(tail -n 1 "$dir/moved/t.txt" 2> /dev/null)" = "port_write 0x278 0x00" ] || fail "a directory renamed during the run: no trace in it"
grep -q '^key$' "$dir/moved/r.txt" || fail "a directory renamed during the run: the recording is not complete"
no_temp_left
kill $holder 2> /dev/null

# --- A path longer than the system's limit is refused, not cut ---------------------------------
long=$dir$(printf '/.%.0s' $(seq 2100))/long.txt
run 2 "File name too long" --scenario "$dir/ok.txt" --record "$long"
[ -e "$dir/long.txt" ] && fail "a path over 4096 bytes was cut short"
ls -a "$dir" | grep -q '^\.l' && fail "a path over 4096 bytes left a file"

# --- Durability: a new name is synced into its directory ---------------------------------------
if strace -o /dev/null true 2> /dev/null; then
  echo old > "$dir/dur.txt"
  rm -f "$dir/dur.rec"
  strace -o "$dir/strace.log" -e trace=rename,renameat,renameat2,fsync "$bin" --unit-ns 0 \
    --video headless --scenario "$dir/ok.txt" --trace "$dir/dur.txt" --record "$dir/dur.rec" \
    < /dev/null > /dev/null 2> /dev/null
  # Each rename into place (the trace's, and the new recording's taking its name) is followed by
  # an fsync of the directory it was made in.
  for name in dur.txt dur.rec; do
    awk -v name="\"$name\"" '
      /^rename/ && index($0, name) { split($0, a, "[(,]"); d = a[2]; want = 1; next }
      want && $0 ~ "^fsync\\(" d "\\)" { ok = 1 }
      END { exit !ok }' "$dir/strace.log" || fail "$name: its directory not synced after the rename: $(cat "$dir/strace.log")"
  done
else
  echo "no strace that runs: the durability case skipped"
fi

# --- Smaller things -----------------------------------------------------------------------------
for v in ' 5' '5 ' '+5' ''; do
  "$bin" --unit-ns "$v" --scenario "$dir/ok.txt" < /dev/null > /dev/null 2> "$dir/err"
  [ $? -eq 2 ] && head -n 1 "$dir/err" | grep -qF -- "--unit-ns" || fail "--unit-ns '$v': $(head -n 1 "$dir/err")"
done
"$bin" --bogus 2>&- < /dev/null > /dev/null
rc=$?
[ $rc -eq 2 ] || fail "a bad option with standard error closed: status $rc, not 2"
"$bin" --unit-ns 0 --video headless --scenario "$dir/ok.txt" --stats < /dev/null > /dev/null 2> "$dir/err"
pct=$(sed -n 's/.*cpu [0-9.]* s (\([0-9.]*\)%).*/\1/p' "$dir/err")
# One thread: at most the whole of the wall time, give or take the clocks' resolution.
[ -n "$pct" ] && awk -v p="$pct" 'BEGIN { exit !(p <= 110) }' || fail "--stats on a short run: cpu $pct%"
# The peak resident size is this process's, not that of the one that started it: a parent that
# holds 300 MB and then execs the program leaves it well under 100 MB.
python3 -c '
import os, sys
hold = bytearray(300 << 20)
for i in range(0, len(hold), 4096):
    hold[i] = 1
os.execv(sys.argv[1], sys.argv[1:])
' "$bin" --unit-ns 0 --video headless --scenario "$dir/ok.txt" --stats < /dev/null > /dev/null 2> "$dir/err"
rss=$(sed -n 's/.*peak rss \([0-9]*\) KiB.*/\1/p' "$dir/err")
[ -n "$rss" ] && [ "$rss" -lt 102400 ] || fail "--stats after a parent of 300 MB: peak rss ${rss:-missing} KiB: $(cat "$dir/err")"

finish "files"
