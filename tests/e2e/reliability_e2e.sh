#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Bad input and signals, against the built program.  Usage: reliability_e2e.sh path/to/glovescope
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"

# --- Files that cannot be made: one line, status 2, before anything starts, nothing left ------
printf 'sample 1 2 3 4 5 6\nkey\n' > "$dir/ok.txt"
check_refused() {  # fragment args...
  local frag=$1
  shift
  out=$("$bin" --unit-ns 0 --video headless "$@" 2> "$dir/err" < /dev/null)
  local rc=$?
  [ $rc -eq 2 ] || fail "$*: status $rc, not 2"
  [ "$(wc -l < "$dir/err")" -eq 1 ] || fail "$*: not one line on stderr: $(cat "$dir/err")"
  grep -qF -- "$frag" "$dir/err" || fail "$*: stderr lacks '$frag': $(cat "$dir/err")"
  [ -z "$out" ] || fail "$*: wrote to standard output"
}
check_refused "$dir/no/r.txt" --scenario "$dir/ok.txt" --record "$dir/no/r.txt"
check_refused "$dir/no/p.png" --scenario "$dir/ok.txt" --screenshot "$dir/no/p.png"
check_refused "$dir/no/t.vcd" --scenario "$dir/ok.txt" --trace "$dir/no/t.vcd"
# A later file that fails takes the earlier ones with it.
check_refused "$dir/no/p.png" --scenario "$dir/ok.txt" --trace "$dir/t1.txt" --record "$dir/r1.txt" \
  --screenshot "$dir/no/p.png"
[ -e "$dir/t1.txt" ] && fail "a refused run left its trace behind"
[ -e "$dir/r1.txt" ] && fail "a refused run left its recording behind"
check_refused "$dir" --scenario "$dir"
head -c 300 /dev/urandom > "$dir/junk.bin"
printf '\x00\x01\x02' >> "$dir/junk.bin"
check_refused "junk.bin" --scenario "$dir/junk.bin"
printf 'sample 1 2\n' > "$dir/few.txt"
check_refused "few.txt:1" --scenario "$dir/few.txt"
printf '# fine\nsample 300 2 3 4 5 6\n' > "$dir/range.txt"
check_refused "range.txt:2" --scenario "$dir/range.txt"
for opt in --port --scenario --trace --record --screenshot --unit-ns --video; do
  "$bin" $opt < /dev/null > /dev/null 2> "$dir/err"
  [ $? -eq 2 ] || fail "$opt without its value: status not 2"
  grep -qF -- "$opt needs a value" "$dir/err" || fail "$opt without its value: $(head -n 1 "$dir/err")"
done

# --- A screenshot that exists already but cannot be written is refused, not clobbered ---------
if [ "$(id -u)" -ne 0 ]; then
  touch "$dir/ro.png" && chmod 444 "$dir/ro.png"
  check_refused "ro.png" --scenario "$dir/ok.txt" --screenshot "$dir/ro.png"
fi

# --- Signals: at once, the port low, the files whole, status 128 + the signal ------------------
# Job control on, as in a terminal: a script's background jobs otherwise start with SIGINT
# ignored, and an ignored signal stays ignored (see the nohup case below).
set -m
for sig in INT TERM HUP; do
  mkfifo "$dir/keys.$sig"
  # The keyboard pipe stays open (no key, no end of input) until the signal.
  sleep 5 > "$dir/keys.$sig" &
  holder=$!
  "$bin" --unit-ns 1000 --video headless --trace "$dir/t.$sig" --record "$dir/r.$sig" \
    < "$dir/keys.$sig" > "$dir/o.$sig" 2> /dev/null &
  pid=$!
  sleep 0.6
  start=$(date +%s%N)
  kill -"$sig" $pid
  wait $pid
  rc=$?
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  kill $holder 2> /dev/null
  want=$((128 + $(kill -l "$sig")))
  [ $rc -eq $want ] || fail "SIG$sig: status $rc, not $want"
  [ $ms -lt 500 ] || fail "SIG$sig: took $ms ms to end"
  [ "$(grep '^port_write' "$dir/t.$sig" | tail -n 1)" = "port_write 0x278 0x00" ] || fail "SIG$sig: the data register was not left at 0"
  [ -n "$(tail -c 1 "$dir/t.$sig")" ] && fail "SIG$sig: the trace ends mid-line"
  grep -q '^sample ' "$dir/r.$sig" || fail "SIG$sig: nothing recorded in 0.6 s"
  [ -n "$(tail -c 1 "$dir/r.$sig")" ] && fail "SIG$sig: the recording ends mid-line"
  # What was recorded replays.
  "$bin" --unit-ns 0 --video headless --scenario "$dir/r.$sig" < /dev/null > /dev/null 2>&1 \
    || fail "SIG$sig: the recording does not replay"
done

set +m

# --- A reader that closes the pipe changes nothing ---------------------------------------------
printf 'sample 1 2 3 4 5 6\n%.0s' $(seq 1 3000) > "$dir/many.txt"
echo key >> "$dir/many.txt"
"$bin" --unit-ns 0 --video headless --scenario "$dir/many.txt" --trace "$dir/pipe.trace" 2> /dev/null < /dev/null | head -c 10 > /dev/null
rc=${PIPESTATUS[0]}
[ "$rc" -eq 0 ] || fail "a closed pipe: status $rc, not 0"
[ "$(tail -n 1 "$dir/pipe.trace")" = "port_write 0x278 0x00" ] || fail "a closed pipe: the run did not finish"

# --- Closed standard descriptors: the run goes on as with /dev/null ------------------------------
"$bin" --unit-ns 0 --video headless --scenario "$dir/ok.txt" --trace "$dir/closed.trace" <&- > /dev/null 2>&1
[ $? -eq 0 ] || fail "closed standard input: status not 0"
[ "$(tail -n 1 "$dir/closed.trace")" = "port_write 0x278 0x00" ] || fail "closed standard input: the trace is not whole"
"$bin" --unit-ns 0 --video headless --scenario "$dir/ok.txt" >&- 2>&- < /dev/null
[ $? -eq 0 ] || fail "closed standard output and error: status not 0"

# --- Signals at random moments, with every output and a receiver at once ---------------------
# Each run ends with 128 + the signal; whatever it made is whole: the trace ends with the lines
# low, the recording with its key, the screenshot is a whole picture, no temporary file is left.
# A signal that comes while the files are being made leaves none of them.
mkfifo "$dir/stress.keys"
sleep 60 > "$dir/stress.keys" &
keys=$!
sigs=(TERM HUP USR1 ALRM USR2 RTMIN)  # not INT: a script's background job ignores it
for i in $(seq 12); do
  sig=${sigs[RANDOM % ${#sigs[@]}]}
  rm -rf "$dir/stress"
  mkdir "$dir/stress"
  "$bin" --unit-ns 1000 --video headless --trace "$dir/stress/t.txt" --record "$dir/stress/r.txt" \
    --screenshot "$dir/stress/s.png" --send osc.udp://127.0.0.1:9 < "$dir/stress.keys" \
    > /dev/null 2> "$dir/stress.err" &
  pid=$!
  sleep "0.$((RANDOM % 6 + 1))$((RANDOM % 10))"  # after the program has set its handlers
  kill -s "$sig" $pid
  wait $pid
  rc=$?
  want=$((128 + $(kill -l "$sig")))
  what="SIG$sig at random, run $i"
  [ $rc -eq $want ] || fail "$what: status $rc, not $want: $(cat "$dir/stress.err")"
  left=$(find "$dir/stress" -name '.*')
  [ -z "$left" ] || fail "$what: temporary files left: $left"
  if [ -e "$dir/stress/t.txt" ]; then
    [ "$(tail -n 1 "$dir/stress/t.txt")" = "port_write 0x278 0x00" ] || fail "$what: the trace is not whole"
    grep -q '^key$' "$dir/stress/r.txt" || fail "$what: the recording is not whole"
    [ "$(head -c 8 "$dir/stress/s.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$what: no whole screenshot"
  else
    [ -z "$(ls "$dir/stress")" ] || fail "$what: a run ended before it started left $(ls "$dir/stress")"
  fi
done
kill $keys 2> /dev/null

finish "reliability"
