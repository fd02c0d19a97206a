#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every file output on a network or virtual file system, which lacks calls that a local disk
# has (RENAME_NOREPLACE, often locks across clients, extended attributes): a new recording, a
# trace, a waveform and a screenshot, each new and each over an existing file (its mode, owner
# and extended attributes kept where the file system holds them), a second run refused on a
# recording being made, and a failed start that changes nothing.
#   shares_e2e.sh path/to/glovescope DIR   the checks in a new directory under DIR (the real-
#                                          kernel rig passes its shared folder, a 9p mount)
#   shares_e2e.sh path/to/glovescope       the same on a FUSE file system (bindfs) over a
#                                          directory of its own; skipped (77) where FUSE cannot
#                                          be mounted (no bindfs, no /dev/fuse, no privilege)
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
program "${1:-}"
mnt=
work=$dir  # the script's own files; $dir becomes the file system's
dir=
keys_holder=
cleanup() {
  [ -n "$keys_holder" ] && kill "$keys_holder" 2> /dev/null
  jobs -p | xargs -r kill 2> /dev/null
  wait 2> /dev/null
  [ -n "$mnt" ] && { fusermount3 -u "$mnt" 2> /dev/null || umount "$mnt" 2> /dev/null; }
  [ -n "$dir" ] && [ -z "$mnt" ] && rm -rf "$dir"
}
if [ $# -ge 2 ]; then
  dir=$(mktemp -d "$2/glovescope-shares.XXXXXX") || exit 1
else
  command -v bindfs > /dev/null || { echo "shares: bindfs is not installed: skipped"; exit 77; }
  mkdir "$work/under" "$work/mnt"
  bindfs "$work/under" "$work/mnt" 2> "$work/bindfs.err" || {
    echo "shares: FUSE cannot be mounted here: skipped ($(head -c 200 "$work/bindfs.err"))"
    exit 77
  }
  mnt=$work/mnt
  dir=$mnt
fi
kind=$(findmnt -n -o FSTYPE -T "$dir" 2> /dev/null || stat -f -c %T "$dir")
echo "shares: the outputs in $dir (a $kind file system)"
fail_context=$kind

printf 'sample 1 2 3 4 5 6\nsample 7 8 9 10 11 12\nkey\n' > "$work/ok.txt"
printf 'sample 1 2 3 4 5 6\n' > "$work/nokey.txt"

# run EXPECTED-STATUS STDERR-FRAGMENT ARGS...
run() {
  local want=$1 frag=$2
  shift 2
  "$bin" --unit-ns 0 --video headless "$@" < /dev/null > "$work/out" 2> "$work/err"
  local rc=$?
  [ $rc -eq "$want" ] || fail "$*: status $rc, not $want ($(head -c 300 "$work/err"))"
  [ -z "$frag" ] || grep -qF -- "$frag" "$work/err" || fail "$*: stderr lacks '$frag': $(cat "$work/err")"
}
no_temp_left() {
  local left
  left=$(find "$dir" -name '.*.??????' | head -n 3)
  [ -z "$left" ] || fail "temporary files left behind: $left"
}
outputs_hold() {  # what each output must hold after a run of ok.txt
  grep -qx 'sample 7 8 9 10 11 12' "$dir/r.txt" && grep -qx key "$dir/r.txt" ||
    fail "the recording holds $(head -c 200 "$dir/r.txt" 2> /dev/null)"
  [ "$(tail -n 1 "$dir/t.txt" 2> /dev/null)" = "port_write 0x278 0x00" ] ||
    fail "the trace ends in $(tail -n 1 "$dir/t.txt" 2> /dev/null)"
  grep -q '^\$enddefinitions' "$dir/w.vcd" 2> /dev/null || fail "the waveform has no header"
  [ "$(head -c 8 "$dir/p.png" 2> /dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the screenshot is no PNG"
}

# --- New files ------------------------------------------------------------------------------
run 0 "" --scenario "$work/ok.txt" --record "$dir/r.txt" --trace "$dir/t.txt" --screenshot "$dir/p.png"
run 0 "" --scenario "$work/ok.txt" --trace "$dir/w.vcd"
outputs_hold
no_temp_left

# --- Over existing files: replaced whole, keeping what the file system lets them keep ---------
# The attributes each old file had, as far as this file system holds them: the mode always, the
# owner where root may give one away here, an extended attribute where it takes one.
attrs() {  # file -> "mode owner xattr"
  python3 - "$1" << 'PY'
import os, sys
st = os.stat(sys.argv[1])
try:
    x = os.getxattr(sys.argv[1], "user.glovescope").decode()
except OSError:
    x = "-"
print("%o %d:%d %s" % (st.st_mode & 0o7777, st.st_uid, st.st_gid, x))
PY
}
for f in r.txt t.txt w.vcd p.png; do
  echo old > "$dir/$f"
  chmod 640 "$dir/$f"
  [ "$(id -u)" -eq 0 ] && chown 1234:1234 "$dir/$f" 2> /dev/null
  python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.glovescope", b"kept")' "$dir/$f" 2> /dev/null
  attrs "$dir/$f" > "$work/$f.attrs"
done
echo "shares: to be kept across a replacement (mode, owner, attribute): $(cat "$work/r.txt.attrs")"
run 0 "" --scenario "$work/ok.txt" --record "$dir/r.txt" --trace "$dir/t.txt" --screenshot "$dir/p.png"
run 0 "" --scenario "$work/ok.txt" --trace "$dir/w.vcd"
outputs_hold
for f in r.txt t.txt w.vcd p.png; do
  [ "$(attrs "$dir/$f")" = "$(cat "$work/$f.attrs")" ] ||
    fail "$f replaced: $(attrs "$dir/$f"), not $(cat "$work/$f.attrs") as before"
done
no_temp_left

# --- A recording being made is never taken over ------------------------------------------------
rm -f "$dir/r.txt"
mkfifo "$work/keys"
sleep 60 > "$work/keys" &
keys_holder=$!
"$bin" --unit-ns 1000 --video headless --scenario "$work/nokey.txt" --record "$dir/r.txt" \
  < "$work/keys" > /dev/null 2> "$work/first.err" &
first=$!
recording() { grep -q '^sample 1 2 3 4 5 6$' "$dir/r.txt" 2> /dev/null || ended $first; }
await -t 30 recording
run 2 "another run is recording to it" --scenario "$work/ok.txt" --record "$dir/r.txt"
kill -TERM $first
wait $first
rc=$?
[ $rc -eq 143 ] || fail "the first recording ended with status $rc: $(cat "$work/first.err")"
grep -q '^sample 1 2 3 4 5 6$' "$dir/r.txt" || fail "the first run's recording lost its sample"
kill "$keys_holder" 2> /dev/null
keys_holder=
no_temp_left

# --- A failed start changes nothing, and makes nothing -----------------------------------------
echo data > "$dir/t.txt"
run 2 "" --scenario "$work/missing.txt" --trace "$dir/t.txt" --record "$dir/new.txt" \
  --screenshot "$dir/new.png"
[ "$(cat "$dir/t.txt")" = data ] || fail "a failed start changed the trace it was to replace"
[ -e "$dir/new.txt" ] || [ -e "$dir/new.png" ] && fail "a failed start left a new file"
no_temp_left

fail_context=
finish "shares ($kind)"
