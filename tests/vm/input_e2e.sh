#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The glove as an input device on a real kernel, in the virtual machine of tests/vm/run.sh: the
# simulated glove plays a scenario (the hand moving, every control code, the glove unplugged
# and plugged again) while real clients read the device, and input_check.py holds every event
# they saw against --record's samples and the x and y the screen drew (--trace):
#   the joystick through python3-evdev, jstest on /dev/input/jsN, and SDL2's joystick and
#   game-controller APIs (tests/vm/sdl_probe.cpp), with and without the mapping line;
#   the pointer through python3-evdev, seen by the kernel as a mouse and no joystick;
#   the trace the same with the device as without.
# Usage (in the guest): input_e2e.sh path/to/glovescope path/to/sdl_probe SOURCE_DIR
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"
program "${1:-}"
probe=$2
src=$3
here=$src/tests/vm
cleanup() { jobs -p | xargs -r kill 2> /dev/null; }

[ "${GLOVESCOPE_VM:-}" = 1 ] || { echo "input_e2e.sh runs in the guest: tests/vm/run.sh $0 $*"; exit 2; }
[ -c /dev/uinput ] || { echo "FAIL: no /dev/uinput in the guest"; exit 1; }


# The hand sweeps x and y through most of their range, z, bytes 3 and 4 move, and every kind
# of control code comes by; then the glove is unplugged long enough for the mode command to be
# sent again, and plugged in: it answers that command and the hand moves on.
stops=1
{
  echo "wait 7000000"  # the readers open the device first
  for i in $(seq 0 47); do
    x=$(( (i * 5) % 200 - 100 )); y=$(( 90 - (i * 7) % 180 )); z=$(( i % 20 - 10 ))
    code=255
    case $((i % 12)) in 5 | 6) code=4 ;; 8) code=2 ;; 9) code=0 ;; 11) code=7 ;; esac
    echo "wait 20000"  # 20 ms apart
    echo "sample $x $y $z $((i * 3 % 256)) $((255 - i)) $code"
  done
  echo "unplug"
  echo "wait 3000000"
  echo "plug"
  for i in $(seq 0 15); do
    echo "wait 20000"  # 20 ms apart
    echo "sample $((40 - i * 3)) $((-30 + i * 4)) $((i - 5)) 16 32 $([ "$i" = 7 ] && echo 2 || echo 255)"
  done
  echo "key"
} > "$dir/joy.scenario"

# The readers at real-time priority, so that a busy machine does not make them fall behind the
# kernel's buffer of events (the samples come 20 ms apart besides).
rt() { chrt -f 10 "$@"; }

echo "== the joystick"
rt "$probe" > "$dir/sdl" 2>&1 &
# The mapping as the README has a game take it: the file named in SDL's own variable.
rt env SDL_GAMECONTROLLERCONFIG_FILE="$src/packaging/gamecontrollerdb.cfg" "$probe" > "$dir/mapped" 2>&1 &
rt python3 "$here/input_events.py" "glovescope glove" "$dir/evdev" "$dir/evdev.ready" &
await test -e "$dir/evdev.ready" || fail "the evdev reader did not start"
for f in sdl mapped; do
  await_line ready "$dir/$f"
done
"$bin" --uinput joystick --scenario "$dir/joy.scenario" --video headless --record "$dir/joy.rec" \
  --trace "$dir/joy.trace" > /dev/null 2> "$dir/joy.err" &
run=$!
js=
for _ in $(seq 100); do
  js=$(grep -l '^glovescope glove$' /sys/class/input/js*/device/name 2> /dev/null | head -n 1)
  [ -n "$js" ] && break
  sleep 0.05
done
if [ -n "$js" ]; then
  js=/dev/input/$(basename "$(dirname "$(dirname "$js")")")
  for _ in $(seq 100); do [ -c "$js" ] && break; sleep 0.05; done
  rt jstest --event "$js" > "$dir/jstest" 2>&1 &
else
  fail "no joystick device (/dev/input/jsN) for the glove"
fi
handlers=$(grep -A6 'N: Name="glovescope glove"' /proc/bus/input/devices | sed -n 's/^H: Handlers=//p')
echo "handlers: $handlers"
wait $run || fail "the joystick run ended with status $?: $(cat "$dir/joy.err")"
sleep 1
for f in sdl mapped; do for _ in $(seq 100); do grep -qx 'removed\|timed out' "$dir/$f" && break; sleep 0.1; done; done
python3 "$here/input_check.py" joystick "$dir/joy.rec" "$dir/joy.trace" $stops evdev="$dir/evdev" \
  jstest="$dir/jstest" sdl="$dir/sdl" mapped="$dir/mapped" || fail "the joystick's events"
grep -q '^glovescope glove$' /sys/class/input/*/name 2> /dev/null && fail "the joystick is still there"

echo "== the joystick lets go when the glove goes quiet"
# Six samples with the button held (code 4), then the glove unplugged: the device is centred
# and the button released in a long wait soon after, long before the mode command goes out
# again.  How soon, by the kernel's times of the frames, is printed for the record.
{
  echo "wait 3000000"
  for i in $(seq 0 5); do echo "wait 20000"; echo "sample $((i * 10)) 20 0 0 0 4"; done
  echo "unplug"
} > "$dir/quiet.scenario"
rt python3 "$here/input_events.py" "glovescope glove" "$dir/quiet" "$dir/quiet.ready" &
reader=$!
await test -e "$dir/quiet.ready" || fail "the evdev reader did not start"
"$bin" --uinput joystick --scenario "$dir/quiet.scenario" --video headless --time 6 \
  < /dev/null > /dev/null 2> "$dir/quiet.err" || fail "the quiet run ended with status $?: $(cat "$dir/quiet.err")"
wait $reader
python3 - "$dir/quiet" << 'EOF_PY' || fail "the joystick did not let go when the glove went quiet"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])][1:]
frames = [l for l in lines if "syn" in l]
SOUTH_UP, RX_CENTRE = [1, 0x130, 0], [3, 3, 0]
at = next((i for i, f in enumerate(frames) if SOUTH_UP in f["events"]), None)
if at is None or at == 0:
    sys.exit("no release of BTN_SOUTH after a sample: %s" % frames[-3:])
if RX_CENTRE not in frames[at]["events"]:  # the device's own end releases the button, no axis
    sys.exit("BTN_SOUTH released by the device's end, not when the glove went quiet: %s" % frames[at])
if sum(1 for f in frames[:at] if [1, 0x130, 1] in f["events"]) != 1 or at != 6:
    sys.exit("not six samples' frames before the release: %s" % frames[:at])
print("input_e2e: BTN_SOUTH released %.0f ms after the last sample's frame"
      % ((frames[at]["t"] - frames[at - 1]["t"]) * 1000))
EOF_PY

echo "== the pointer"
{
  echo "wait 5000000"
  for i in $(seq 0 39); do
    code=255
    case $((i % 10)) in 3 | 4) code=4 ;; 6) code=2 ;; 8) code=0 ;; esac
    echo "wait 20000"  # 20 ms apart
    echo "sample $((i * 6 - 120)) $((100 - i * 5)) 0 0 0 $code"
  done
  echo "unplug"
  echo "wait 3000000"
  echo "plug"
  echo "sample 10 10 0 0 0 4"
  echo "sample 12 10 0 0 0 4"
  echo "key"
} > "$dir/ptr.scenario"
rt python3 "$here/input_events.py" "glovescope glove pointer" "$dir/ptr" "$dir/ptr.ready" &
reader=$!
await test -e "$dir/ptr.ready" || fail "the evdev reader did not start"
"$bin" --uinput pointer --scenario "$dir/ptr.scenario" --video headless --record "$dir/ptr.rec" \
  --trace "$dir/ptr.trace" > /dev/null 2> "$dir/ptr.err" &
run=$!
for _ in $(seq 100); do grep -q 'glovescope glove pointer' /proc/bus/input/devices && break; sleep 0.05; done
handlers=$(grep -A6 'N: Name="glovescope glove pointer"' /proc/bus/input/devices | sed -n 's/^H: Handlers=//p')
echo "handlers: $handlers"
[[ $handlers == *mouse* ]] || fail "the pointer is no mouse to the kernel: $handlers"
[[ $handlers == *js* ]] && fail "the pointer is a joystick too: $handlers"
wait $run || fail "the pointer run ended with status $?: $(cat "$dir/ptr.err")"
wait $reader
# Twice quiet: the unplugged glove's floating line makes one stray sample 3 s in, and the pointer
# lets go again after it.
python3 "$here/input_check.py" pointer "$dir/ptr.rec" "$dir/ptr.trace" 2 evdev="$dir/ptr" ||
  fail "the pointer's events"

echo "== the trace with the device and without"
"$bin" --scenario "$dir/joy.scenario" --video headless --unit-ns 0 --trace "$dir/plain.trace" > /dev/null
"$bin" --uinput joystick --scenario "$dir/joy.scenario" --video headless --unit-ns 0 \
  --trace "$dir/dev.trace" > /dev/null
cmp -s "$dir/plain.trace" "$dir/dev.trace" || fail "--uinput changes the trace"
cmp -s "$dir/plain.trace" "$dir/joy.trace" || fail "the paced run's trace differs from the fast one"

finish input "every input device check on the real kernel passed"
