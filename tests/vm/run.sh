#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a test script on a real Linux kernel: Debian's own kernel package, booted by QEMU (plain
# emulation, no KVM needed) with the real parport, parport_pc, ppdev, uinput, evdev and joydev
# modules loaded and a parallel port at 0x278 with nothing behind it (its data line, status
# bit 4, reads high).  The guest sees this machine's whole file system read-only, at the same
# paths, with a /dev, /proc, /sys and /run of its own and a /tmp and /var/tmp that show the
# host's files but keep the guest's writes to the guest, so the built program, every installed
# tool and a script in /tmp run in it as they are.
#
#   tests/vm/run.sh [--timeout SECONDS] [--cpus N] SCRIPT [ARGS...]
#
# SCRIPT runs as root in the guest, in the current directory, with HOME=/tmp and
# GLOVESCOPE_VM_MODROOT set so that `modprobe -d "$GLOVESCOPE_VM_MODROOT" MODULE` loads one of
# the kernel's modules again (rmmod works as usual).  Its output (stdout and stderr together)
# comes back on stdout once the guest has stopped, and its exit status is this script's.  A
# guest that does not finish within the time-out (default 90 s) is stopped: status 124, with
# the end of its console.  Status 77 (a skip, to ctest) when QEMU is not installed.  The
# kernel, its modules and the initramfs are cached in ~/.cache/glovescope-vm (or
# $GLOVESCOPE_VM_CACHE), one directory per kernel version; the first run fetches the package
# with `apt-get download`.  GLOVESCOPE_VM_KERNEL=linux-image-X picks another kernel package;
# GLOVESCOPE_NO_VM=1 skips.  The guest has no udev: device nodes are root's, mode 0600.
set -euo pipefail

timeout=90
cpus=2
while [ $# -gt 0 ]; do
  case $1 in
    --timeout) timeout=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { sed -n '/^#   tests/p' "$0" >&2; exit 2; }
script=$(realpath "$1")
shift

[ -z "${GLOVESCOPE_NO_VM:-}" ] || { echo "run.sh: GLOVESCOPE_NO_VM is set: skipped" >&2; exit 77; }
for tool in qemu-system-x86_64 busybox cpio depmod modprobe; do
  command -v "$tool" > /dev/null || PATH=$PATH:/usr/sbin:/sbin command -v "$tool" > /dev/null || {
    echo "run.sh: $tool is not installed (scripts/test installs it): skipped" >&2
    exit 77
  }
done
export PATH=$PATH:/usr/sbin:/sbin

# Modules the guest loads, in this order with their dependencies: the shared file system first.
modules=(virtio_pci 9pnet_virtio 9p overlay parport parport_pc ppdev uinput evdev joydev)
# And at hand for modprobe in the guest, not loaded: the printer driver.
spare_modules=(lp)

cache=${GLOVESCOPE_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/glovescope-vm}
mkdir -p "$cache"

# The kernel package: the one linux-image-amd64 depends on, or the newest one cached when the
# package lists cannot say (no network).
pkg=${GLOVESCOPE_VM_KERNEL:-}
if [ -z "$pkg" ]; then
  kernel_package() {
    apt-cache depends linux-image-amd64 2> /dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1
  }
  pkg=$(kernel_package)
  # Package lists not fetched yet (a fresh container): fetch them, as root.
  if [ -z "$pkg" ] && [ "$(id -u)" -eq 0 ] && ! ls "$cache" | grep -q '^linux-image-'; then
    apt-get update -qq > /dev/null 2>&1 && pkg=$(kernel_package)
  fi
  [ -n "$pkg" ] || pkg=$(ls -1 "$cache" | grep '^linux-image-' | sort -V | tail -n 1 || true)
  [ -n "$pkg" ] || { echo "run.sh: no linux-image-amd64 in the package lists; run apt-get update" >&2; exit 2; }
fi
kver=${pkg#linux-image-}
# One directory per kernel; inside it, one per version of this script's initramfs recipe.
recipe=$({ echo "${modules[*]} / ${spare_modules[*]}"; sed -n '/^ *# --- initramfs recipe/,/^ *# --- end of recipe/p' "$0"; } |
  sha256sum | cut -c1-12)
kdir=$cache/$pkg
bdir=$kdir/$recipe

build_cache() {
  local work
  work=$(mktemp -d "$kdir/build.XXXXXX")
  trap 'rm -rf "$work"' RETURN
  if [ ! -f "$kdir/kernel.deb" ]; then
    echo "run.sh: fetching $pkg" >&2
    (cd "$work" && apt-get download -q "$pkg" > /dev/null 2>&1) || {
      echo "run.sh: cannot download $pkg; apt-get update, or set GLOVESCOPE_VM_KERNEL" >&2
      return 2
    }
    mv "$work"/*.deb "$kdir/kernel.deb"
  fi
  mkdir "$work/pkg" "$work/out"
  dpkg-deb --fsys-tarfile "$kdir/kernel.deb" |
    tar -x -C "$work/pkg" --wildcards './boot/vmlinuz-*' "./lib/modules/$kver/*" 2> /dev/null ||
    dpkg-deb -x "$kdir/kernel.deb" "$work/pkg"
  depmod -b "$work/pkg" "$kver"
  cp "$work/pkg/boot/vmlinuz-$kver" "$work/out/vmlinuz"

  # --- initramfs recipe: the modules, busybox, and an init that mounts the host and runs the test
  local root=$work/initramfs modroot=$work/out/modroot m f order=()
  mkdir -p "$root"/{bin,dev,proc,sys,host,mod,rw} "$modroot/lib/modules/$kver"
  for m in "${modules[@]}" "${spare_modules[@]}"; do
    while read -r _ f _; do
      [[ " ${order[*]} " == *" $f "* ]] || order+=("$f")
    done < <(modprobe -d "$work/pkg" -S "$kver" --show-depends "$m" | grep '^insmod ')
  done
  local spares=" ${spare_modules[*]} "
  for f in "${order[@]}"; do
    local rel=${f#"$work/pkg/lib/modules/$kver/"} name
    name=$(basename "${rel%.xz}")
    mkdir -p "$modroot/lib/modules/$kver/$(dirname "$rel")"
    case $f in
      *.xz) xz -dc "$f" > "$modroot/lib/modules/$kver/${rel%.xz}" ;;
      *) cp "$f" "$modroot/lib/modules/$kver/$rel" ;;
    esac
    [[ $spares == *" ${name%.ko} "* ]] && continue
    cp "$modroot/lib/modules/$kver/${rel%.xz}" "$root/mod/$name"
    echo "$name" >> "$root/mod/order"
  done
  cp "$work/pkg/lib/modules/$kver"/modules.{order,builtin,builtin.modinfo} "$modroot/lib/modules/$kver/" 2> /dev/null || true
  depmod -b "$modroot" "$kver"
  cp "$(command -v busybox)" "$root/bin/busybox"
  cat > "$root/init" << 'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
ip link set lo up
for m in $(cat /mod/order); do insmod /mod/$m || echo "vm: insmod $m failed"; done
opts=trans=virtio,version=9p2000.L,msize=524288
mount -t 9p -o $opts,ro,cache=loose root /host || { echo "vm: no host root"; reboot -f; }
# /tmp and /var/tmp show the host's files and keep the guest's writes to themselves.
mount -t tmpfs -o mode=755 rw /rw
for d in tmp var/tmp; do
  mkdir -p /rw/$d/up /rw/$d/work
  chmod 1777 /rw/$d/up
  mount -t overlay -o lowerdir=/host/$d,upperdir=/rw/$d/up,workdir=/rw/$d/work over /host/$d ||
    mount -t tmpfs -o mode=1777 tmp /host/$d
done
mount -t tmpfs -o mode=755 run /host/run
mount -t devtmpfs dev /host/dev
mkdir -p /host/dev/pts /host/dev/shm /host/run/glovescope-vm
mount -t devpts -o ptmxmode=0666 devpts /host/dev/pts
mount -t tmpfs -o mode=1777 shm /host/dev/shm
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t 9p -o $opts result /host/run/glovescope-vm || { echo "vm: no result share"; reboot -f; }
chroot /host /bin/sh /run/glovescope-vm/cmd > /host/run/glovescope-vm/out 2>&1 < /dev/null
echo $? > /host/run/glovescope-vm/status
sync
umount /host/run/glovescope-vm
echo "vm: done"
reboot -f
INIT
  chmod +x "$root/init"
  (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/out/initramfs.gz"
  # --- end of recipe
  # Earlier recipes of this kernel go once unused for a day: another checkout's guest may be
  # running on one now (its modules are read from there).  The package stays.
  find "$kdir" -mindepth 1 -maxdepth 1 -type d ! -path "$work" -mmin +1440 -exec rm -rf {} +
  mv "$work/out" "$bdir"
}

if [ ! -f "$bdir/initramfs.gz" ]; then
  mkdir -p "$kdir"
  exec 9> "$kdir/lock"
  flock 9
  [ -f "$bdir/initramfs.gz" ] || build_cache
  flock -u 9
fi
touch "$bdir"  # in use: kept by a later recipe's clean-up

run=$(mktemp -d "${TMPDIR:-/tmp}/glovescope-vm.XXXXXX")
trap 'rm -rf "$run"' EXIT
{
  printf 'export PATH=%q HOME=/tmp TERM=dumb LANG=C.UTF-8 GLOVESCOPE_VM=1 GLOVESCOPE_VM_MODROOT=%q\n' \
    "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin" "$bdir/modroot"
  printf 'cd %q || exit 125\n' "$PWD"
  printf 'exec %q' "$script"
  printf ' %q' "$@"
  printf '\n'
} > "$run/cmd"

set +e
timeout --kill-after=5 "$timeout" qemu-system-x86_64 -machine pc -accel tcg -smp "$cpus" -m 512 \
  -nodefaults -display none -no-reboot -monitor none \
  -serial "file:$run/console" \
  -kernel "$bdir/vmlinuz" -initrd "$bdir/initramfs.gz" \
  -append "console=ttyS0 loglevel=4 panic=-1 rdinit=/init" \
  -chardev null,id=lpt -device isa-parallel,iobase=0x278,chardev=lpt \
  -virtfs local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$run,mount_tag=result,security_model=none" \
  > "$run/qemu.log" 2>&1
qrc=$?
set -e
[ -f "$run/out" ] && cat "$run/out"
if [ -f "$run/status" ]; then
  exit "$(cat "$run/status")"
fi
if [ $qrc -eq 124 ] || [ $qrc -eq 137 ]; then
  echo "run.sh: the guest did not finish within $timeout s; the end of its console:" >&2
else
  echo "run.sh: the guest stopped without a result (qemu status $qrc); the end of its console:" >&2
fi
tail -n 30 "$run/console" "$run/qemu.log" >&2
[ $qrc -eq 124 ] || [ $qrc -eq 137 ] && exit 124
exit 1
