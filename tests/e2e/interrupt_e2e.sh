#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every long wait on an input gives way to a signal: the scenario's first read-through, a pipe
# of blank lines, a FIFO with no writer yet, a name lookup that is never answered and a TCP
# connection that is never taken.  Each row ends at once with 128 + the signal's number and
# says nothing else (no "Interrupted system call", no "Connection refused").  The network rows
# run in a network namespace of the test's own, whose name server and receiver are addresses
# that swallow every packet: nothing leaves this machine.
# Usage: interrupt_e2e.sh path/to/glovescope
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"

# A large scenario with a mistake on its last line: read through whole, it would be refused.
yes '' | head -c 64M > "$dir/big.txt"
echo "bogus" >> "$dir/big.txt"
mkfifo "$dir/fifo"

# The run in the background until it is waiting (the check given holds, then a moment more),
# then the signal; the status and what it said.  A run the signal does not end is killed after
# 10 s, which fails the row.  Each command ends in an exec of the program, so that $pid is it.
run_row() {  # name signal ready-check input command...
  local name=$1 sig=$2 ready=$3 input=$4
  shift 4
  "$@" > /dev/null 2> "$dir/$name.err" < "$input" &
  pid=$!
  # The guard's sleep goes with it, so that nothing of the test outlives the row.
  (
    trap 'kill $s 2> /dev/null; exit 0' TERM
    sleep 10 &
    s=$!
    wait $s && kill -KILL $pid
  ) > /dev/null 2>&1 &
  local guard=$!
  await -t 4 eval "$ready" 2> /dev/null
  sleep 0.2
  kill -s "$sig" $pid
  wait $pid
  local rc=$? want=$((128 + $(kill -l "$sig")))
  kill $guard 2> /dev/null
  wait $guard 2> /dev/null
  [ $rc -eq $want ] || fail "$name: ended with status $rc, not $want ($sig): $(head -c 300 "$dir/$name.err")"
  [ ! -s "$dir/$name.err" ] || fail "$name: said $(head -c 300 "$dir/$name.err")"
}
holds() { ls -l "/proc/$pid/fd" | grep -q "$1"; }
threads() { [ "$(ls "/proc/$pid/task" | wc -l)" -gt 1 ]; }

run_row read-through TERM 'holds big.txt' /dev/null "$bin" --video headless --scenario "$dir/big.txt"
run_row fifo-no-writer HUP true /dev/null "$bin" --video headless --scenario "$dir/fifo"
mkfifo "$dir/blank"
yes '' > "$dir/blank" 2> /dev/null &
yes=$!
run_row blank-lines TERM true "$dir/blank" "$bin" --video headless --scenario /dev/stdin
kill $yes 2> /dev/null
wait $yes 2> /dev/null

# The network rows: a namespace whose only route leads into its loopback, where packets to
# an address that is not its own are dropped without an answer.
if unshare -rnm true 2> /dev/null && command -v ip > /dev/null; then
  printf 'nameserver 10.8.0.2\noptions timeout:30 attempts:1\n' > "$dir/resolv.conf"
  cat > "$dir/net.sh" << 'NET'
ip link set lo up && ip route add 10.8.0.0/16 dev lo && mount --bind "$2" /etc/resolv.conf || exit 3
exec "$1" --video headless --send "$3"
NET
  run_row lookup-unanswered TERM threads /dev/null \
    unshare -rnm bash "$dir/net.sh" "$bin" "$dir/resolv.conf" osc.udp://glove.example:9000
  run_row connect-untaken HUP 'holds socket' /dev/null \
    unshare -rnm bash "$dir/net.sh" "$bin" "$dir/resolv.conf" osc.tcp://10.8.0.3:9000
else
  echo "lookup and connect rows: skipped (no network namespace can be made here)"
fi

finish interrupt_e2e "all passed"
