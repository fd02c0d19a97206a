#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every output of a handful of runs, byte for byte: the trace, the waveform, the recording, the
# screenshot and the readout, checked against the digests in tests/e2e/golden.sha256.  A change
# that alters any of them on purpose updates the digests in the same commit:
#   tests/e2e/golden.sh path/to/glovescope --update
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"
here=$(cd "$(dirname "$0")" && pwd)
sums=$here/golden.sha256
out=$dir/out
mkdir -p "$out" "$dir/in"

# --- The scenarios ---------------------------------------------------------------------------
cp "$here/../../docs/demo.scenario" "$dir/in/demo"
awk 'BEGIN { for (i = 0; i < 400; i++)
  printf "sample %d %d %d %d 0x%x 0xff\n", (i % 200) - 100, 100 - (i % 200), i % 40 - 20, i % 256, 255 - i % 256
  print "key" }' > "$dir/in/sweep"
{ cat "$here/fixtures/pauses.scenario"; cat <<'SCEN'; } > "$dir/in/pauses"
noise 30 7
sample 0xa0 0xa0 0xa0 0xa0 0xa0 0xa0
sample 0 0 0 0 0 4
key 0 59
SCEN
printf 'key\nsample 1 2 3 4 5 6\n' > "$dir/in/key-first"
printf 'gap 502\nsample 3 4 5 6 7 8\nkey\n' > "$dir/in/silent"
printf 'sample 1 2 3 4 5 6\nwait 20000\nsample -1 -2 -3 4 5 4\nkey\n' > "$dir/in/short"

# --- The runs ----------------------------------------------------------------------------------
run() {  # name scenario unit-ns [more options]
  local name=$1 scen=$2 unit=$3
  shift 3
  "$bin" --video headless --unit-ns "$unit" --scenario "$dir/in/$scen" \
    --trace "$out/$name.trace" --record "$out/$name.rec" --screenshot "$out/$name.png" "$@" \
    < /dev/null > "$out/$name.readout" 2> "$dir/$name.err"
  echo "$?" > "$out/$name.status"
  "$bin" --video headless --unit-ns "$unit" --scenario "$dir/in/$scen" --trace "$out/$name.vcd" \
    < /dev/null > /dev/null 2>> "$dir/$name.err"
}
for s in demo sweep pauses key-first silent; do run "$s" "$s" 0; done
run short-1us short 1000  # paced: the waveform's time scale follows the unit
# The readout drawn on the screen, as on a terminal.
if command -v script > /dev/null; then
  script -qec "'$bin' --unit-ns 0 --video headless --scenario '$dir/in/demo' --screenshot '$out/demo-tty.png' < /dev/null" /dev/null > /dev/null
fi
# The recordings replay as the runs they were made from.
for s in demo pauses; do
  "$bin" --video headless --unit-ns 0 --scenario "$out/$s.rec" --record "$out/$s.rec2" \
    --trace "$out/$s.replay.trace" < /dev/null > /dev/null 2>&1
done

(cd "$out" && sha256sum -- * | sort -k2) > "$dir/got"
if [ "${2:-}" = --update ]; then
  cp "$dir/got" "$sums"
  echo "golden: wrote $(wc -l < "$sums") digests to $sums"
  exit 0
fi
if diff -u "$sums" "$dir/got"; then
  echo "golden: all $(wc -l < "$sums") outputs are byte-identical"
else
  echo "golden: the outputs above differ from tests/e2e/golden.sha256"
  exit 1
fi
