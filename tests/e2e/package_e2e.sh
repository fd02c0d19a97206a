#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package, as scripts/package makes it (Debian's compiler and linker flags, the
# hardening, -Werror=format-security among them, in a build of its own): its fields (the
# run-time dependencies computed from the program's libraries), its contents against the layout,
# the program in it running, and lintian: no error, and every warning or note it gives explained
# in docs/packaging.md.
# Usage: package_e2e.sh SOURCE_DIR VERSION
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
src=$(cd "$1" && pwd) version=$2
here=$(cd "$(dirname "$0")" && pwd)

arch=$(dpkg --print-architecture)
deb=$dir/glovescope_${version}_$arch.deb
GLOVESCOPE_BUILD=$dir/build GLOVESCOPE_PACKAGE_DIR=$dir "$src/scripts/package" > "$dir/package.log" 2>&1 ||
  { tail -n 40 "$dir/package.log"; echo "FAIL: scripts/package failed"; exit 1; }
[ -f "$deb" ] || { ls "$dir"; echo "FAIL: no $(basename "$deb")"; exit 1; }
build=$dir/build-deb

# --- The fields -----------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = glovescope ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not the project's $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
# The dependencies are those of the libraries the program is linked with, as dpkg-shlibdeps
# finds them: each needed library's package, with a version where its symbols file gives one.
depends=$(field Depends)
# The program's own and its web server's.
for elf in "$build/glovescope" "$build/glovescope-serve.so"; do
  for lib in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$elf" | awk -v l="$lib" '$1 == l { print $3 }')
    pkg=
    for p in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
      pkg=$(dpkg -S "$p" 2> /dev/null | head -n 1 | cut -d: -f1) && [ -n "$pkg" ] && break
    done
    [ -n "$pkg" ] || { fail "cannot tell which package has $lib"; continue; }
    [[ ", $depends," == *", $pkg ("* || ", $depends," == *", $pkg,"* ]] ||
      fail "Depends lacks $pkg (for $lib): $depends"
  done
done
[[ "$(field Description)" == "show what a glove"* ]] || fail "the description is '$(field Description | head -n 1)'"

# --- The contents: the layout under /usr, nothing else --------------------------------------
dpkg-deb --contents "$deb" > "$dir/contents"
awk '$1 !~ /^d/ { print $6 }' "$dir/contents" | sed 's|^\./usr/||' | LC_ALL=C sort > "$dir/got"
GLOVESCOPE_MODULE_DIR=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/glovescope \
  "$here/installed_files.sh" "$src" system > "$dir/want"
diff -u "$dir/want" "$dir/got" || fail "the package's files differ from the layout"
awk '$2 != "root/root" { print }' "$dir/contents" | grep . && fail "files not owned by root"

# --- The program in it ------------------------------------------------------------------------
dpkg-deb -x "$deb" "$dir/root"
[ "$("$dir/root/usr/bin/glovescope" --version | head -n 1)" = "glovescope $version" ] ||
  fail "the packaged program does not run: $("$dir/root/usr/bin/glovescope" --version 2>&1 | head -n 1)"
# Built with Debian's hardening, as scripts/package asks: bound at load time, fortified.
readelf -d "$dir/root/usr/bin/glovescope" | grep -q 'BIND_NOW' || fail "the packaged program is not bound at load (-z now)"
nm -D "$dir/root/usr/bin/glovescope" | grep -q '__[a-z]*_chk@' || fail "the packaged program is not fortified"
file "$dir/root/usr/bin/glovescope" | grep -q ', stripped' || fail "the packaged program is not stripped"
# Its web server, loaded by --serve from where the package puts it, made as the program is.
module=$(find "$dir/root/usr/lib" -name glovescope-serve.so | head -n 1)
if [ -z "$module" ]; then
  fail "the package has no web server module"
else
  file "$module" | grep -q ', stripped' || fail "the packaged web server is not stripped"
  readelf -d "$module" | grep -q 'BIND_NOW' || fail "the packaged web server is not bound at load (-z now)"
  "$dir/root/usr/bin/glovescope" --video headless --unit-ns 0 --samples 1 --serve 127.0.0.1:0 \
    < /dev/null > /dev/null 2> "$dir/serve.err" || fail "the packaged program cannot serve: $(cat "$dir/serve.err")"
fi
zcat "$dir/root/usr/share/man/man1/glovescope.1.gz" | grep -q '/usr/share/doc/glovescope' ||
  fail "the packaged manual page does not name the files under /usr"

# --- The system files, where the messages and the docs say they are ---------------------------
# /dev/uinput to the user at the seat and no group, the modules loaded at boot; each place the
# program's own lines name is a file of the package.
rules=$dir/root/usr/lib/udev/rules.d/60-glovescope.rules
uinput_rule=$(grep 'KERNEL=="uinput"' "$rules" 2> /dev/null)
[[ $uinput_rule == *'TAG+="uaccess"'* ]] || fail "the packaged udev rule does not give /dev/uinput to the seat's user: $uinput_rule"
[[ $uinput_rule == *GROUP=* || $uinput_rule == *MODE=* ]] && fail "the packaged udev rule gives /dev/uinput to a group: $uinput_rule"
grep -qx uinput "$dir/root/usr/lib/modules-load.d/glovescope.conf" 2> /dev/null ||
  fail "the package does not load uinput at boot"
for named in $(strings "$dir/root/usr/bin/glovescope" | grep -o '/usr/lib/[a-z./-]*[a-z]' | sort -u); do
  [ -e "$dir/root$named" ] || fail "the program names $named, which the package does not install"
done
zcat "$dir/root/usr/share/man/man1/glovescope.1.gz" | grep -q 'lib/udev/rules.d/60-glovescope.rules' ||
  fail "the packaged manual page does not name the installed udev rule"

# --- lintian ------------------------------------------------------------------------------------
lintian --info --display-level ">=pedantic" --tag-display-limit 0 "$deb" > "$dir/lintian" 2>&1
grep '^E: ' "$dir/lintian" && fail "lintian reports errors"
while read -r tag; do
  grep -qF "\`$tag\`" "$src/docs/packaging.md" ||
    fail "lintian's $tag is not explained in docs/packaging.md: $(grep -F " $tag" "$dir/lintian" | head -n 1)"
done < <(awk -F': ' '/^[WIP]: / { split($3, t, " "); print t[1] }' "$dir/lintian" | sort -u)

[ "$failures" -eq 0 ] || cat "$dir/lintian"
finish package "$(basename "$deb"), $(wc -l < "$dir/got") files; lintian: $(grep -c '^[WIP]: ' "$dir/lintian") explained notes, no errors"
