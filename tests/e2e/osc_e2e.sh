#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The OSC stream end to end: the built program sends, liblo's own oscdump receives on loopback
# ports (UDP, TCP, a Unix socket, and multicast in a network namespace of the test's own).
# Every sample arrives in order with its exact values; the link goes up, down and up again;
# the run is the same with and without --send; a receiver that goes away is found again; bad
# URLs are one line and status 2.  Usage: osc_e2e.sh path/to/glovescope
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"
dumps=()
cleanup() {
  for p in "${dumps[@]}"; do
    kill -CONT "$p" 2> /dev/null
    kill "$p" 2> /dev/null
  done
  wait 2> /dev/null
}

for tool in oscdump:liblo-tools ss:iproute2; do
  command -v "${tool%:*}" > /dev/null || { echo "FAIL: ${tool%:*} is missing (Debian's ${tool#*:})"; exit 1; }
done

listening() { ss -Hl"$1"n "sport = :$2" | grep -q .; }  # udp|tcp port

# A loopback port nothing listens on now, for UDP or TCP.
free_port() {
  python3 -c 'import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM if sys.argv[1] == "tcp" else socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' "$1"
}
# oscdump ARGS > FILE in the background, once it listens; its pid in $dump.
start_dump() {  # file proto port-or-path
  local file=$1 proto=$2 where=$3
  case $proto in
    udp) oscdump -L "$where" > "$file" 2>&1 & ;;
    tcp) oscdump -L "osc.tcp://:$where" > "$file" 2>&1 & ;;
    unix) oscdump -L "osc.unix://$where" > "$file" 2>&1 & ;;
  esac
  dump=$!
  dumps+=("$dump")
  case $proto in
    udp) await listening u "$where" && return ;;
    tcp) await listening t "$where" && return ;;
    unix) await test -S "$where" && return ;;
  esac
  fail "oscdump did not start listening on $proto $where"
}
stop_dump() { kill "$1" 2> /dev/null; wait "$1" 2> /dev/null; }
# The /PREFIX/sample lines of a dump as "x y z b3 b4 code n", one a line.
samples_of() { sed -n "s|^[0-9a-f.]* ${2:-/glovescope}/sample iiiiiiiii \(\([-0-9]* \)\{6\}[0-9]*\) .*|\1|p" "$1"; }
count() { samples_of "$@" | wc -l; }
# A receiver on a loaded machine may still be printing what it took when the run ends: wait (a
# minute at most) until FILE holds N samples before it is stopped.
holds() { [ "$(count "$1" "${3:-}")" -ge "$2" ]; }  # file n [prefix]
settle() { await holds "$@"; }

# --- Every sample arrives, in order, with its exact values -----------------------------------
n=300
{
  echo "# each position from -128 to 127, the other bytes 0..255"
  for i in $(seq 0 $((n - 1))); do
    echo "sample $(( (i * 7) % 256 - 128 )) $(( 127 - (i * 3) % 256 )) $(( i % 40 - 20 )) $((i % 256)) $(( (i * 11) % 256 )) $(( i % 5 == 0 ? 4 : 255 ))"
  done
  echo "key"
} > "$dir/s.txt"
sed -n 's/^sample //p' "$dir/s.txt" | awk '{ print $0, NR }' > "$dir/want.txt"
port=$(free_port udp)
start_dump "$dir/udp.txt" udp "$port"
# A tenth of the usual unit: the scenario's pace, ten times faster, which a printing receiver
# keeps up with.
"$bin" --unit-ns 100 --video headless --scenario "$dir/s.txt" --send "osc.udp://localhost:$port" \
  --stats > /dev/null 2> "$dir/udp.err" < /dev/null || fail "the UDP run ended with status $?"
settle "$dir/udp.txt" "$n"
stop_dump "$dump"
samples_of "$dir/udp.txt" > "$dir/got.txt"
cmp -s "$dir/want.txt" "$dir/got.txt" ||
  fail "UDP: the samples received are not the samples sent: $(diff "$dir/want.txt" "$dir/got.txt" | head -n 4 | tr '\n' ' ')"
grep -q ', OSC: 0 dropped$' "$dir/udp.err" || fail "UDP: --stats says $(tail -n 1 "$dir/udp.err")"
hands=$(grep -c '^[0-9a-f.]* /glovescope/hand fffiii ' "$dir/udp.txt")
[ "$hands" -eq $n ] || fail "UDP: $hands hand messages, not $n"
# The first sample: x -128 y 127 z -20 as -1, 1 and -20/127.
grep -q '^[0-9a-f.]* /glovescope/hand fffiii -1.000000 1.000000 -0.157480 1 ' "$dir/udp.txt" ||
  fail "UDP: the first hand is $(grep -m1 /hand "$dir/udp.txt")"
# Each sample's time (seconds, microseconds) is later than the one before it.
sed -n 's|^[0-9a-f.]* /glovescope/sample iiiiiiiii .* \([0-9]*\) \([0-9]*\)$|\1 \2|p' "$dir/udp.txt" |
  awk '{ t = $1 * 1000000 + $2; if (NR > 1 && t <= last) bad++; last = t } END { exit bad > 0 }' ||
  fail "UDP: sample times do not increase"

# --- The link: up at the first sample, down when the glove stops answering, up again --------
# The glove unplugged for longer than the polls give it, then plugged in again: it answers after
# the next mode command.
{ echo "sample 1 1 1 0 0 255"; echo "sample 2 2 2 0 0 255"; echo "unplug"; echo "gap 600"
  echo "plug"; echo "sample 3 3 3 0 0 255"; echo "key"; } > "$dir/l.txt"
port=$(free_port udp)
start_dump "$dir/link.txt" udp "$port"
"$bin" --unit-ns 100 --video headless --scenario "$dir/l.txt" --send "osc.udp://127.0.0.1:$port/g" \
  > /dev/null 2>&1 < /dev/null || fail "the link run ended with status $?"
settle "$dir/link.txt" 3 /g
stop_dump "$dump"
got=$(sed -n 's|^[0-9a-f.]* /g/\(link\) iii \([01]\) .*|\1 \2|p; s|^[0-9a-f.]* /g/\(sample\) iiiiiiiii \([0-9]\) .*|\1 \2|p' "$dir/link.txt" | tr '\n' ' ')
[ "$got" = "link 1 sample 1 sample 2 link 0 link 1 sample 3 " ] || fail "link: the stream says '$got'"

# --- The run is the same with and without --send ---------------------------------------------
# No receiver, one that reads, one that never reads (stopped): the trace and the readout stay
# byte for byte what they are without the stream.
trace_run() {  # name, --send arguments...
  local name=$1
  shift
  "$bin" --unit-ns 0 --video headless --scenario "$dir/s.txt" --trace "$dir/$name.trace" "$@" \
    > "$dir/$name.out" 2> /dev/null < /dev/null
}
trace_run plain
absent=$(free_port udp)
port=$(free_port udp)
start_dump "$dir/reader.txt" udp "$port"
reader=$dump
stalled=$(free_port udp)
start_dump "$dir/stalled.txt" udp "$stalled"
kill -STOP "$dump"
trace_run absent --send "osc.udp://127.0.0.1:$absent"
trace_run reader --send "osc.udp://127.0.0.1:$port"
trace_run stalled --send "osc.udp://127.0.0.1:$stalled"
trace_run all --send "osc.udp://127.0.0.1:$absent" --send "osc.udp://127.0.0.1:$port" \
  --send "osc.udp://127.0.0.1:$stalled"
for name in absent reader stalled all; do
  cmp -s "$dir/plain.trace" "$dir/$name.trace" || fail "the trace differs with --send to the $name receiver"
  cmp -s "$dir/plain.out" "$dir/$name.out" || fail "the readout differs with --send to the $name receiver"
done
stop_dump "$reader"
[ "$(count "$dir/reader.txt")" -eq $((2 * n)) ] ||
  fail "the reader got $(count "$dir/reader.txt") samples of two runs of $n"

# --- TCP and a Unix socket: the same samples, framed and unframed -----------------------------
port=$(free_port tcp)
start_dump "$dir/tcp.txt" tcp "$port"
"$bin" --unit-ns 100 --video headless --scenario "$dir/s.txt" --send "osc.tcp://127.0.0.1:$port" \
  > /dev/null 2>&1 < /dev/null || fail "the TCP run ended with status $?"
settle "$dir/tcp.txt" "$n"
stop_dump "$dump"
samples_of "$dir/tcp.txt" | cmp -s "$dir/want.txt" - || fail "TCP: $(count "$dir/tcp.txt") samples, not the $n sent"
start_dump "$dir/unix.txt" unix "$dir/sock"
"$bin" --unit-ns 100 --video headless --scenario "$dir/s.txt" --send "osc.unix://$dir/sock" \
  > /dev/null 2>&1 < /dev/null || fail "the Unix socket run ended with status $?"
settle "$dir/unix.txt" "$n"
stop_dump "$dump"
samples_of "$dir/unix.txt" | cmp -s "$dir/want.txt" - || fail "Unix socket: $(count "$dir/unix.txt") samples, not the $n sent"

# --- A TCP receiver that goes away is found again; the run never notices ----------------------
# The simulated glove at its own pace; the key comes once the second receiver has samples.
port=$(free_port tcp)
start_dump "$dir/first.txt" tcp "$port"
mkfifo "$dir/keys"
exec 3<> "$dir/keys"
"$bin" --video headless --send "osc.tcp://127.0.0.1:$port" --stats < "$dir/keys" > /dev/null 2> "$dir/retry.err" &
run=$!
await holds "$dir/first.txt" 10 || fail "retry: the first receiver got $(count "$dir/first.txt") samples"
stop_dump "$dump"
sleep 0.3  # samples meanwhile are dropped
start_dump "$dir/second.txt" tcp "$port"
await holds "$dir/second.txt" 10 || fail "retry: the receiver started again got $(count "$dir/second.txt") samples"
printf 'q' >&3
wait $run
rc=$?
exec 3>&-
stop_dump "$dump"
[ $rc -eq 0 ] || fail "retry: the run ended with status $rc"
grep -Eq ", OSC: osc.tcp://127.0.0.1:$port dropped [1-9][0-9]*\$" "$dir/retry.err" || fail "retry: --stats says $(tail -c 200 "$dir/retry.err")"
first_after=$(samples_of "$dir/second.txt" | head -n 1 | cut -d' ' -f7)
last_before=$(samples_of "$dir/first.txt" | tail -n 1 | cut -d' ' -f7)
[ "${first_after:-0}" -gt "${last_before:-0}" ] || fail "retry: sample $first_after after $last_before"

# --- An absent receiver costs counted drops: every sample, each receiver named -----------------
"$bin" --unit-ns 0 --video headless --scenario "$dir/s.txt" --send "osc.udp://127.0.0.1:$absent" \
  --send "osc.unix://$dir/nobody" --stats > /dev/null 2> "$dir/absent.err" < /dev/null ||
  fail "the run to absent receivers ended with status $?"
grep -q ", OSC: 127.0.0.1:$absent dropped $n; osc.unix://$dir/nobody dropped $n\$" "$dir/absent.err" ||
  fail "absent: --stats says $(tail -n 1 "$dir/absent.err"), not $n dropped by each"

# --- Multicast, in a network namespace of this test's own with only its loopback -------------
if unshare -rn true 2> /dev/null && command -v ip > /dev/null; then
  unshare -rn bash -c "$(declare -f await listening)"'
    ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo || exit 3
    oscdump -L osc.udp://239.0.0.1:9000 > "$2/multicast.txt" 2>&1 &
    d=$!
    await listening u 9000 || exit 4
    "$1" --unit-ns 100 --video headless --scenario "$2/s.txt" --send osc.udp://239.0.0.1:9000/m \
      > /dev/null 2>&1 < /dev/null
    rc=$?
    all() { [ "$(grep -c " /m/sample " "$2/multicast.txt")" -ge "$3" ]; }
    await all "$1" "$2" "$3"
    kill $d; wait $d 2> /dev/null
    exit $rc' _ "$bin" "$dir" "$n"
  rc=$?
  if [ $rc -eq 3 ]; then
    echo "multicast: skipped (no multicast route could be made in the namespace)"
  elif [ $rc -eq 4 ]; then
    fail "multicast: oscdump did not start listening on 239.0.0.1:9000"
  else
    [ $rc -eq 0 ] || fail "the multicast run ended with status $rc"
    samples_of "$dir/multicast.txt" /m | cmp -s "$dir/want.txt" - ||
      fail "multicast: $(count "$dir/multicast.txt" /m) samples, not the $n sent"
  fi
else
  echo "multicast: skipped (no network namespace to be had here)"
fi

# --- Bad URLs: one line, status 2, nothing made ------------------------------------------------
refused=$(free_port tcp)
bad_rows=(
  "http://localhost:9000|not an OSC URL"
  "osc.udp://localhost|names no port"
  "osc.udp://:9000|names no host"
  "osc.udp://localhost:70000|the port is a number from 1 to 65535"
  "osc.udp://localhost:9000x|the port is a number from 1 to 65535"
  "osc.udp://localhost:9000/a b|is not an OSC address"
  "osc.unix://relative|needs the socket's whole path"
  "osc.udp://bad!host:9000|cannot resolve 'bad!host'"
  "osc.tcp://127.0.0.1:$refused|Connection refused"
)
for row in "${bad_rows[@]}"; do
  url=${row%%|*}
  "$bin" --unit-ns 0 --video headless --scenario "$dir/s.txt" --trace "$dir/bad.trace" \
    --screenshot "$dir/bad.png" --send "$url" > "$dir/bad.out" 2> "$dir/bad.err" < /dev/null
  rc=$?
  [ $rc -eq 2 ] || fail "'$url': status $rc, not 2"
  [ "$(wc -l < "$dir/bad.err")" -eq 1 ] || fail "'$url': $(wc -l < "$dir/bad.err") lines on stderr"
  grep -qF "glovescope: --send '$url': " "$dir/bad.err" && grep -qF "${row#*|}" "$dir/bad.err" ||
    fail "'$url' says: $(cat "$dir/bad.err")"
  [ -s "$dir/bad.out" ] && fail "'$url': something on stdout"
  [ -e "$dir/bad.trace" ] || [ -e "$dir/bad.png" ] && fail "'$url': a file was left behind"
  rm -f "$dir/bad.trace" "$dir/bad.png"
done
nine=()
for _ in $(seq 9); do nine+=(--send "osc.udp://127.0.0.1:$absent"); done
"$bin" --unit-ns 0 --video headless --scenario "$dir/s.txt" "${nine[@]}" > /dev/null 2> "$dir/nine.err" < /dev/null
rc=$?
[ $rc -eq 2 ] && [ "$(cat "$dir/nine.err")" = "glovescope: --send takes at most 8 receivers, not 9" ] ||
  fail "nine receivers: status $rc, '$(cat "$dir/nine.err")'"
"$bin" --help | grep -q -- '--send URL' || fail "--help does not list --send"

finish "osc end to end" "every check passed"
