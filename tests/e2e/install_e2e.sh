#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `cmake --install` into a temporary DESTDIR: the files where the layout puts them, the installed
# program run from there on the demo scenario with the same outputs as the build tree's, the
# desktop entry and icons, the docs in step with the udev rule and modules file, and the option
# that puts those two where the system reads them.
# Usage: install_e2e.sh BUILD_DIR SOURCE_DIR PREFIX VERSION
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
build=$(cd "$1" && pwd) src=$(cd "$2" && pwd) prefix=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)

dest=$dir/root
DESTDIR=$dest cmake --install "$build" > "$dir/install.log" 2>&1 || { cat "$dir/install.log"; fail "cmake --install failed"; }
root=$dest$prefix

# --- The files, and nothing else --------------------------------------------------------------
"$here/installed_files.sh" "$src" > "$dir/want"
(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$dir/got"
diff -u "$dir/want" "$dir/got" > "$dir/files.diff" || { cat "$dir/files.diff"; fail "the installed files differ from the layout"; }
[ "$(find "$dest" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] || fail "files outside the prefix: $(ls "$dest")"

# --- The installed program, away from the source and build trees ------------------------------
inst=$root/bin/glovescope
readelf -d "$inst" | grep -qE 'RPATH|RUNPATH' && fail "the installed program keeps a run path: $(readelf -d "$inst" | grep -E 'RPATH|RUNPATH')"
mapfile -t ver < <(env -i "$inst" --version)
[ "${ver[0]:-}" = "glovescope $version" ] || fail "--version says '${ver[0]:-}', not 'glovescope $version'"
[[ "${ver[1]:-}" == "Copyright (c) "*" the glovescope developers" ]] || fail "--version's second line is '${ver[1]:-}'"
[[ "${ver[2]:-}" == *"MIT License"* ]] || fail "--version names no licence: '${ver[2]:-}'"

# The same run from the installed program, started from / with nothing in its environment, and
# from the build tree's: every output byte for byte.
scen=$root/share/doc/glovescope/docs/demo.scenario
run() {  # program out-dir
  mkdir -p "$2"
  (cd / && env -i "$1" --video headless --unit-ns 0 --scenario "$scen" --trace "$2/trace" \
    --record "$2/rec" --screenshot "$2/shot.png" < /dev/null > "$2/readout" 2> "$2/err")
  echo $? > "$2/status"
}
run "$inst" "$dir/installed"
run "$build/glovescope" "$dir/built"
[ "$(cat "$dir/installed/status")" = 0 ] || fail "the installed program exits $(cat "$dir/installed/status"): $(cat "$dir/installed/err")"
[ -s "$dir/installed/trace" ] || fail "the installed program wrote no trace"
for f in trace rec shot.png readout status; do
  cmp -s "$dir/installed/$f" "$dir/built/$f" || fail "the installed program's $f differs from the build tree's"
done

# --serve from the installed program: the server's module found where the installation put it.
if [ -n "${GLOVESCOPE_MODULE_DIR:-}" ]; then
  (cd / && env -i "$inst" --video headless --unit-ns 0 --samples 1 --serve 127.0.0.1:0 \
    < /dev/null > /dev/null 2> "$dir/serve.err") ||
    fail "the installed program cannot serve: $(cat "$dir/serve.err")"
  grep -q '^glovescope: serving http://127.0.0.1:' "$dir/serve.err" ||
    fail "the installed program does not say where it serves: $(cat "$dir/serve.err")"
fi

# --- The desktop entry and its icons ----------------------------------------------------------
desktop=$root/share/applications/glovescope.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate finds fault with the desktop entry"
grep -qx 'Terminal=false' "$desktop" || fail "the desktop entry wants a terminal"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "${exec_line%% *}" = glovescope ] || fail "the desktop entry runs '${exec_line%% *}', not glovescope"
# What it runs is a run the program accepts: the simulated glove in a window.
# shellcheck disable=SC2086
(cd / && env -i "$inst" ${exec_line#* } --unit-ns 0 --help > /dev/null) || fail "the desktop entry's options are refused: $exec_line"
[[ " $exec_line " == *" --port sim "* && " $exec_line " == *" --video window "* ]] || fail "the desktop entry does not run the simulated glove in a window: $exec_line"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for s in 48 128 256; do
  png=$root/share/icons/hicolor/${s}x${s}/apps/$icon.png
  if [ ! -f "$png" ]; then fail "no ${s}x${s} icon named $icon"; continue; fi
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the ${s}x${s} icon is not a PNG"
  want=$(printf '%08x%08x' "$s" "$s")
  [ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = "$want" ] || fail "the ${s}x${s} icon is not ${s} x ${s}"
  # Drawn by the program: its lines and box in white on black, nothing else.
  colours=$(pngtopnm "$png" | ppmhist -noheader | awk '{ print $1 "," $2 "," $3 }' | sort | tr '\n' ' ')
  [[ "$colours" == *"0,0,0 "* && "$colours" == *"255,255,255 "* ]] || fail "the ${s}x${s} icon is not the program's picture: colours $colours"
done

# --- The docs and the system files say the same ---------------------------------------------
examples=$root/share/doc/glovescope/examples
while IFS= read -r line; do
  [[ -z $line || $line == '#'* ]] && continue
  grep -qF -- "$line" "$src/docs/hardware.md" || fail "docs/hardware.md lacks the udev rule's line: $line"
done < "$examples/60-glovescope.rules"
mods=$(grep -v '^#' "$examples/glovescope.conf" | tr '\n' ' ')
grep -qF "modprobe ${mods% }" "$src/docs/hardware.md" || fail "docs/hardware.md loads other modules than '$mods'"
grep -qF "examples/60-glovescope.rules" "$src/docs/hardware.md" || fail "docs/hardware.md does not say where the installed udev rule is"

# --- GLOVESCOPE_SYSTEM_FILES: the rule and the modules file where udev and systemd read them ---
# Only that component is installed, so the second tree needs configuring, not building.
if cmake -S "$src" -B "$dir/sys-build" -G Ninja -DGLOVESCOPE_SYSTEM_FILES=ON -DGLOVESCOPE_TESTS=OFF \
  -DGLOVESCOPE_BENCH=OFF > "$dir/sys.log" 2>&1 &&
  DESTDIR=$dir/sys cmake --install "$dir/sys-build" --prefix /usr --component system >> "$dir/sys.log" 2>&1; then
  (cd "$dir/sys/usr" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$dir/sys-got"
  GLOVESCOPE_MODULE_DIR= "$here/installed_files.sh" "$src" system | grep -E '^lib/' > "$dir/sys-want"
  diff -u "$dir/sys-want" "$dir/sys-got" || fail "GLOVESCOPE_SYSTEM_FILES=ON installs the system files elsewhere"
else
  cat "$dir/sys.log"
  fail "configuring or installing with GLOVESCOPE_SYSTEM_FILES=ON failed"
fi

finish install "$(wc -l < "$dir/got") files in place; the installed program's outputs match the build tree's"
