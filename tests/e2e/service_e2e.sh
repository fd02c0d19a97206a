#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The service that makes the glove a joystick at every boot: installed as the package installs
# it, systemd-analyze verify finds nothing to say about an instance of it (the program where
# ExecStart says, the user, the groups and limits systemd understands); docs/input.md enables
# the same unit and shows the installed game-controller mapping.
# Usage: service_e2e.sh BUILD_DIR SOURCE_DIR
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
build=$1
src=$2

root=$dir/root
DESTDIR=$root cmake --install "$build" --prefix /usr > "$dir/install.log" 2>&1 || {
  cat "$dir/install.log"
  exit 1
}
units=$root/usr/lib/systemd/system
mkdir -p "$units"
cp "$root/usr/share/doc/glovescope/examples/glovescope@.service" "$units/"
# systemd's own units (the targets the service is ordered against) from this machine.
cp -a /usr/lib/systemd/system/. "$units/"
exec_line=$(sed -n 's/^ExecStart=//p' "$units/glovescope@.service")
[[ $exec_line == "/usr/bin/glovescope --port /dev/%I "*"--uinput joystick"* ]] ||
  fail "ExecStart is not the installed program on the instance's port: $exec_line"
# The program takes the unit's options: here on the simulated glove, where the device comes as
# far as this machine allows (a kernel without uinput refuses it in its one line).
read -ra args <<< "${exec_line//\/dev\/%I/sim}"
"$root/usr/bin/glovescope" "${args[@]:1}" --samples 3 --unit-ns 0 > /dev/null 2> "$dir/err" < /dev/null
rc=$?
if [ -c /dev/uinput ]; then
  [ $rc = 0 ] || fail "the unit's command line fails: $(cat "$dir/err")"
else
  [ $rc = 2 ] && grep -q '^glovescope: --uinput: no /dev/uinput' "$dir/err" ||
    fail "the unit's command line is refused otherwise than for the missing uinput: $(cat "$dir/err")"
fi
# The manual pages are looked up on this machine, not in the root: left to manpage_e2e.
if ! out=$(systemd-analyze verify --root="$root" --man=no glovescope@parport0.service 2>&1); then
  fail "systemd-analyze verify: $out"
elif [ -n "$out" ]; then
  fail "systemd-analyze verify has something to say: $out"
fi
grep -q 'systemctl enable --now glovescope@parport0.service' "$src/docs/input.md" ||
  fail "docs/input.md does not enable the service"
mapping=$(grep -v '^#' "$root/usr/share/glovescope/gamecontrollerdb.cfg")
grep -qxF "$mapping" "$src/docs/input.md" || fail "docs/input.md shows another mapping than the installed $mapping"
for limit in LimitRTPRIO LimitMEMLOCK; do
  grep -q "^$limit=" "$units/glovescope@.service" || fail "the unit does not grant $limit"
done
grep -q '^User=root\|^User=0' "$units/glovescope@.service" && fail "the service runs as root"

finish service "it verifies: $exec_line"
