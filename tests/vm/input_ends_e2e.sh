#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The input device's life on a real kernel, in the virtual machine of tests/vm/run.sh: it is
# gone after a key, SIGTERM, SIGHUP and SIGKILL; and each way of not having it is one line
# with the way out, status 2, before the screen starts (nothing on standard output, no file
# made): no uinput module, no permission as a user who is not root, a device file that is no
# uinput; and the package's udev rule, applied by the real udevd, tags the device for the user
# at the seat and gives it to no group.
# Usage (in the guest): input_ends_e2e.sh path/to/glovescope SOURCE_DIR
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"
program "${1:-}"
src=$2
chmod 755 "$dir"
cleanup() { jobs -p | xargs -r kill 2> /dev/null; }

[ "${GLOVESCOPE_VM:-}" = 1 ] || { echo "input_ends_e2e.sh runs in the guest: tests/vm/run.sh $0 $*"; exit 2; }

# The device there, or not (for await: an emulated machine under load is slow).
there() { grep -q 'N: Name="glovescope glove"' /proc/bus/input/devices; }
gone() { ! there; }

printf 'sample 1 2 3 4 5 255\nwait 200000000\n' > "$dir/long.scenario"
printf 'sample 1 2 3 4 5 255\nwait 2000000\nkey\n' > "$dir/key.scenario"

echo "== the device goes at every end"
"$bin" --uinput joystick --scenario "$dir/key.scenario" --video headless > /dev/null 2> "$dir/err" &
run=$!
await there || fail "no device"
wait $run
rc=$?
[ $rc = 0 ] || fail "a key: status $rc, $(cat "$dir/err")"
await gone || fail "the device is still there after a key"
for sig in TERM HUP KILL; do
  "$bin" --uinput joystick --scenario "$dir/long.scenario" --video headless > /dev/null 2> "$dir/err" &
  run=$!
  await there || fail "no device before SIG$sig"
  sleep 0.3
  kill -$sig $run
  wait $run
  rc=$?
  case $sig in KILL) want=137 ;; *) want=$((128 + $(kill -l $sig))) ;; esac
  [ $rc = $want ] || fail "SIG$sig: status $rc, not $want: $(cat "$dir/err")"
  await gone || fail "the device is still there after SIG$sig"
done

# One line that contains the way out, status 2, nothing shown and no file made.
refused() {  # what want [command prefix...]
  local what=$1 want=$2
  shift 2
  rm -f "$dir/rec"
  "$@" "$bin" --uinput joystick --video headless --record "$dir/rec" > "$dir/out" 2> "$dir/err" < /dev/null
  local rc=$?
  [ $rc = 2 ] || fail "$what: status $rc, not 2"
  [ "$(wc -l < "$dir/err")" = 1 ] || fail "$what: not one line: $(cat "$dir/err")"
  grep -q "^glovescope: --uinput: .*$want" "$dir/err" || fail "$what: '$(cat "$dir/err")' says nothing of '$want'"
  [ -s "$dir/out" ] && fail "$what: the screen started: $(head -c 80 "$dir/out")"
  [ -e "$dir/rec" ] && fail "$what: --record's file was made"
  there && fail "$what: a device is left"
  echo "$what: $(cat "$dir/err")"
}

echo "== no device to be had"
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
refused "not root" "no permission to open /dev/uinput: the Debian package's udev rule gives it to the user logged in at the machine's seat" "${nobody[@]}"
mount --bind /dev/null /dev/uinput
refused "no uinput device" "would not create the joystick (UI_SET_EVBIT: Inappropriate ioctl"
umount /dev/uinput
rmmod uinput || fail "rmmod uinput"
refused "no module" "the uinput module is not loaded (sudo modprobe uinput"

echo "== the package's udev rule"
# The real udevd with the rule where udev reads rules at run time, and the module loaded as at
# boot, for the rule to act on the device it makes.
export SYSTEMD_IGNORE_CHROOT=1  # the guest's root is a chroot of the host's
mkdir -p /run/udev/rules.d
cp "$src/packaging/60-glovescope.rules" /run/udev/rules.d/
udevd=$(command -v systemd-udevd || echo /lib/systemd/systemd-udevd)
"$udevd" --daemon 2> "$dir/udevd.err" || fail "systemd-udevd: $(cat "$dir/udevd.err")"
modprobe -d "$GLOVESCOPE_VM_MODROOT" uinput || fail "modprobe uinput"
udevadm settle --timeout=20 || fail "udevadm settle"
for _ in $(seq 100); do [ -c /dev/uinput ] && break; sleep 0.05; done
echo "/dev/uinput: $(stat -c '%U %G %a' /dev/uinput)"
input=$(getent group input | cut -d: -f3)
# The user at the seat gets it through the uaccess tag (logind's access list; there is no seat
# here), and no group does.
udevadm info --query=property --name=/dev/uinput | grep -q '^TAGS=.*:uaccess:' ||
  fail "the rule does not tag /dev/uinput for the seat's user: $(udevadm info --query=property --name=/dev/uinput | grep TAGS)"
perm=$(stat -c '%G %a' /dev/uinput)
[ "$perm" = "root 600" ] || fail "the rule left /dev/uinput as '$perm', not 'root 600': a group has it"
"${nobody[@]}" "$bin" --uinput joystick --scenario "$dir/long.scenario" --video headless > /dev/null 2> "$dir/err" &
run=$!
told_no_permission() { grep -q 'no permission' "$dir/err" || ended $run; }
await told_no_permission
kill $run 2> /dev/null
wait $run 2> /dev/null
grep -q 'no permission' "$dir/err" || fail "a user outside the group had the device: $(cat "$dir/err")"
setpriv --reuid=65534 --regid=65534 --groups="$input" "$bin" --uinput joystick \
  --scenario "$dir/long.scenario" --video headless > /dev/null 2> "$dir/err" &
run=$!
sleep 2
there && fail "a user in the input group got the device"
kill -TERM $run 2> /dev/null
wait $run
grep -q 'no permission' "$dir/err" || fail "a user in the input group: $(cat "$dir/err")"
# The user at the seat, as logind makes them: on the device's access list.
if command -v setfacl > /dev/null; then
  setfacl -m u:65534:rw /dev/uinput
  setpriv --reuid=65534 --regid=65534 --clear-groups "$bin" --uinput joystick \
    --scenario "$dir/long.scenario" --video headless > /dev/null 2> "$dir/err" &
  run=$!
  await there || fail "the seat's user (on the access list) got no device: $(cat "$dir/err")"
  kill -TERM $run
  wait $run
  await gone || fail "the device is still there after SIGTERM"
fi
udevadm control --exit

finish input_ends "every input device life check on the real kernel passed"
