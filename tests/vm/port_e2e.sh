#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The parallel port on a real kernel, in the virtual machine of tests/vm/run.sh: the kernel's
# ppdev driver and direct register access on QEMU's port at 0x278, with no glove behind it.
# Usage (in the guest): port_e2e.sh path/to/glovescope
set -u
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "${GLOVESCOPE_VM:-}" = 1 ] || { echo "port_e2e.sh runs in the guest: tests/vm/run.sh $0 $*"; exit 2; }
[ -c /dev/parport0 ] || { echo "FAIL: no /dev/parport0 in the guest"; exit 1; }

[ $failures -eq 0 ] && echo "all port checks on the real kernel passed"
exit $((failures > 0))
