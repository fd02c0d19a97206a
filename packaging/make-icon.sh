#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The desktop icon, SIZE x SIZE pixels, cut from what glovescope itself draws: a scenario made
# for the size puts a wave of x and y and the box in the middle of the screen, the program
# draws it headless, and the square around the box is the icon.  Drawn at each size rather
# than scaled, so the one-pixel lines stay sharp.
# Usage: make-icon.sh path/to/glovescope SIZE OUT.png
set -euo pipefail
bin=$1 size=$2 out=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The chart puts sample k in columns 2k and 2k+1: the square's samples are the last size/2 of
# 160 + size/4, one period of x and, mirrored, of y.
awk -v s="$size" 'BEGIN {
  pi = 3.14159265358979
  n = 160 + s / 4; p = s / 2; a = 0.17 * s
  z = int(0.2 * s) - 30
  for (k = 0; k < n; k++) {
    v = a * sin(2 * pi * (k - (n - p)) / p)
    printf "sample %d %d %d 0 0 0xff\n", v, -v, z
  }
  print "key"
}' > "$dir/icon.scenario"
"$bin" --video headless --unit-ns 0 --scenario "$dir/icon.scenario" --screenshot "$dir/screen.png" \
  --trace "$dir/trace" < /dev/null > /dev/null
# The filters move the box a little from the last sample: the square is centred on the box as
# drawn last, in the trace.
read -r x1 y1 x2 y2 < <(awk '$1 == "rectangle" { b = $2 " " $3 " " $4 " " $5 } END { print b }' "$dir/trace")
left=$(((x1 + x2 + 1 - size) / 2)) top=$(((y1 + y2 + 1 - size) / 2))
pngtopnm "$dir/screen.png" | pamcut -left "$left" -top "$top" -width "$size" -height "$size" |
  pnmtopng -compression 9 > "$out.tmp" 2> /dev/null
mv "$out.tmp" "$out"
