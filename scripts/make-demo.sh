#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the demo scenario (docs/demo.scenario) and the picture glovescope draws from it
# (docs/demo.png).  Usage: scripts/make-demo.sh path/to/glovescope
set -euo pipefail
bin=${1:?usage: make-demo.sh path/to/glovescope}
docs=$(cd "$(dirname "$0")/../docs" && pwd)

# A hand moving in slow loops: a sweep that wraps, a clear mid-sweep (code 4), a restart of
# the filters (code 0), a frozen box (code 2), and two one-sample glitches.
awk 'BEGIN {
  pi = 3.14159265358979
  print "# glovescope demo: 560 samples, then a key"
  for (i = 0; i < 560; i++) {
    x = int(90 * sin(2 * pi * i / 160) + (i % 3) - 1)
    y = int(70 * sin(2 * pi * i / 107 + 1))
    z = int(15 * sin(2 * pi * i / 300))
    code = 255
    if (i == 120) code = 4
    if (i == 200) code = 0
    if (i >= 300 && i < 330) code = 2
    if (i == 250 || i == 480) x += 55
    if (i == 120) print "# the screen is cleared here"
    if (i == 300) print "# the box stays put for 30 samples"
    printf "sample %d %d %d %d %d 0x%02x\n", x, y, z, i % 12, 64 + i % 32, code
  }
  print "key"
}' > "$docs/demo.scenario"

# The readout line is drawn on the screen only when standard output is a terminal.
script -qec "'$bin' --unit-ns 0 --video headless --scenario '$docs/demo.scenario' --screenshot '$docs/demo.png' < /dev/null" /dev/null > /dev/null
echo "wrote $docs/demo.scenario and $docs/demo.png"
