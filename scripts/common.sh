# SPDX-License-Identifier: MIT
# Shared by scripts/run and scripts/test: install what is missing, then configure and build.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${GLOVESCOPE_BUILD:-$top/build}

# Installs the Debian packages in "$@" that are not installed yet.
need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo > /dev/null || { echo "glovescope: needs these packages, and root to install them: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
    echo "glovescope: installing ${missing[*]} through sudo" >&2
  else
    echo "glovescope: installing ${missing[*]} with apt-get" >&2
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
}

run_packages=(g++ cmake ninja-build pkg-config libpng-dev libsdl2-dev libx11-dev
              libwebsockets-dev console-setup-linux)
# The manual page and the icons (help2man, netpbm) and the package (dpkg-dev, file): optional
# for scripts/run, required by scripts/package and scripts/test.
package_packages=(help2man netpbm dpkg-dev file)
# The bridge board's firmware and its upload (scripts/flash-bridge).
bridge_packages=(gcc-avr avr-libc binutils-avr avrdude)
test_packages=(googletest libgtest-dev libbenchmark-dev xvfb xdotool x11-apps x11-utils sigrok-cli
               python3 clang libclang-rt-dev liblo-dev liblo-tools lintian bash-completion man-db
               desktop-file-utils openbox chromium
               qemu-system-x86 busybox-static cpio kmod xz-utils strace util-linux
               iproute2 udev python3-evdev joystick bindfs fuse3
               "${bridge_packages[@]}" libsimavr-dev libelf-dev)
# scripts/fresh-check's, on the machine that runs it (the new root gets the lists above).
fresh_packages=(mmdebstrap git)
# bench/startup.sh: the instructions and the resident memory of a start.
bench_packages=(valgrind time)

# The options scripts/test configures build/ with, and scripts/run's: the program on the run
# packages alone, with the tests and benchmarks only when their packages are installed.  A
# build/ that scripts/test configured builds the program as scripts/run needs it, so
# scripts/run takes it as it is and the two never configure it again by turns.
test_options=(-DGLOVESCOPE_TESTS=ON -DGLOVESCOPE_BENCH=ON -DGLOVESCOPE_REQUIRE_PACKAGING=ON)
run_options=(-DGLOVESCOPE_TESTS=AUTO -DGLOVESCOPE_BENCH=AUTO -DGLOVESCOPE_REQUIRE_PACKAGING=OFF)

# What the build directory remembers of the options it was configured with.
options_stamp() { printf '%s\n' "-DCMAKE_BUILD_TYPE=Release $*"; }

# Configures the build directory when it is new or was configured with other options than
# these (remembered beside it) or than those $also_takes names (an options_stamp), then builds
# what $build_target names (default: everything).
configure_and_build() {  # build-dir [cmake options...]
  local dir=$1
  shift
  local stamp="$dir/.glovescope-options" want have
  want=$(options_stamp "$@")
  have=$(cat "$stamp" 2> /dev/null || true)
  if [ ! -f "$dir/build.ninja" ] || { [ "$have" != "$want" ] && [ "$have" != "${also_takes:-$want}" ]; }; then
    rm -f "$stamp"
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
    printf '%s\n' "$want" > "$stamp"
  fi
  cmake --build "$dir" -j"$(nproc)" ${build_target:+--target "$build_target"}
}
