#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/flash-bridge with no board: each failure is one line with the way out, and a status
# that says it failed: no such device, no serial device, no firmware built, no bootloader that
# answers, a device another program holds, one not ours to open.  Skipped (77) where avrdude is
# not installed.
# Usage: flash_e2e.sh SOURCE_DIR FIRMWARE.hex
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"
top=$1
hex=$2
command -v avrdude > /dev/null || { echo "SKIP: avrdude is not installed"; exit 77; }
flash=$top/scripts/flash-bridge
holder=
cleanup() { [ -n "$holder" ] && kill "$holder" 2> /dev/null; }

# expect STATUS PATTERN command...: the status, and one line on standard error that matches.
expect() {
  local want=$1 pattern=$2
  shift 2
  "$@" > "$dir/out" 2> "$dir/err"
  local rc=$?
  local lines
  # The lines that start "glovescope: ": a build's own output may come before them.
  lines=$(grep -c '^glovescope: ' "$dir/err")
  if [ "$rc" -ne "$want" ] || [ "$lines" -ne 1 ] || ! grep -q -- "$pattern" "$dir/err"; then
    fail "$* gave status $rc (want $want) and $lines lines (want 1 matching '$pattern'):"
    cat "$dir/err"
  else
    echo "ok: $(grep '^glovescope: ' "$dir/err")"
  fi
}

expect 2 "no such device: /dev/ttyNOPE" "$flash" /dev/ttyNOPE "$hex"
expect 2 "/dev/null is no serial device" "$flash" /dev/null "$hex"
# A serial device where no bootloader ever answers: a pseudo-terminal whose other end reads
# and says nothing.  One attempt at each speed keeps it short.
python3 -c '
import os, pty, sys, time
m, s = pty.openpty()
print(os.ttyname(s), flush=True)
while True:
    try:
        os.read(m, 4096)
    except OSError:
        time.sleep(0.1)
' > "$dir/pty" &
holder=$!
await test -s "$dir/pty" || fail "no pseudo-terminal for the silent board"
pts=$(head -n 1 "$dir/pty")
expect 2 "no firmware at $dir/none.hex" "$flash" "$pts" "$dir/none.hex"
# With no firmware named, the script builds its checkout's first (in a build directory of the
# test's own): the one command a user with a board runs.
GLOVESCOPE_BUILD=$dir/build GLOVESCOPE_FLASH_ATTEMPTS=1 expect 1 \
  "no board answers on $pts at 115200 or 57600 baud" "$flash" "$pts"
[ -f "$dir/build/firmware/glovescope-bridge.hex" ] || fail "no firmware was built"

# Busy and not ours to open: a user other than root (whom neither stops), where one can be had.
if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null; then
  as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  cp "$hex" "$dir/fw.hex"
  chmod 755 "$dir"
  chmod 644 "$dir/fw.hex"
  # The checkout may be where that user cannot go (root's home): the script from a copy.
  mkdir -p "$dir/scripts"
  cp "$top/scripts/flash-bridge" "$top/scripts/common.sh" "$dir/scripts/"
  chmod -R a+rX "$dir/scripts"
  mine_flash=$dir/scripts/flash-bridge
  python3 -c '
import fcntl, os, pty, termios, time
m, s = pty.openpty()
os.chmod(os.ttyname(s), 0o666)
fcntl.ioctl(s, termios.TIOCEXCL)  # as the program opens the board: nobody else may
print(os.ttyname(s), flush=True)
time.sleep(60)
' > "$dir/busy" &
  busy_holder=$!
  python3 -c '
import os, pty, time
m, s = pty.openpty()
os.chmod(os.ttyname(s), 0o600)
print(os.ttyname(s), flush=True)
time.sleep(60)
' > "$dir/mine" &
  mine_holder=$!
  both_held() { [ -s "$dir/busy" ] && [ -s "$dir/mine" ]; }
  await both_held || fail "the pseudo-terminals to be held are not open"
  expect 2 "$(head -n 1 "$dir/busy") is busy" as_nobody "$mine_flash" "$(head -n 1 "$dir/busy")" "$dir/fw.hex"
  expect 2 "$(head -n 1 "$dir/mine"): permission denied: join the group" as_nobody "$mine_flash" \
    "$(head -n 1 "$dir/mine")" "$dir/fw.hex"
  kill "$busy_holder" "$mine_holder" 2> /dev/null
else
  echo "skipped: busy and permission denied need root and setpriv to test"
fi

finish flash-bridge "every failure one line"
