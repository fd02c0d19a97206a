#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How scripts/run and scripts/test configure build/: the run's options configure the program on
# a machine without the tests' packages (the tests and benchmarks left out, said in one line of
# the configure's own), the test's options never leave the tests out silently, and the two take
# turns on one build directory without configuring it again each time.
# Usage: setup_e2e.sh SOURCE_DIR
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
src=$1
source "$src/scripts/common.sh"
set +e
# A machine without GoogleTest and Google Benchmark, as far as the configure can tell.
absent=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

# --- The run's options, without the tests' packages ------------------------------------------
if cmake -S "$src" -B "$dir/run" -G Ninja "${run_options[@]}" "${absent[@]}" > "$dir/run.log" 2>&1; then
  targets=$(ninja -C "$dir/run" -t targets all 2> /dev/null)
  grep -q '^glovescope:' <<< "$targets" || fail "the run's configure has no glovescope target"
  grep -q '^glovescope_tests:\|^glovescope_bench:' <<< "$targets" &&
    fail "the run's configure has the tests or the benchmarks without their packages"
  grep -q 'the tests are not built: GTest is not installed' "$dir/run.log" ||
    fail "the configure does not say the tests are not built: $(tail -n 5 "$dir/run.log")"
else
  fail "the run's options do not configure without the tests' packages: $(grep -m 3 -i error "$dir/run.log")"
fi

# --- The test's options, without them: a failure, never a suite left out ----------------------
cmake -S "$src" -B "$dir/test" -G Ninja "${test_options[@]}" "${absent[@]}" > "$dir/test.log" 2>&1 &&
  fail "the test's options configure without GoogleTest"

# --- Taking turns on one build directory -----------------------------------------------------
# Each row: which command, whether it configures the directory (its cache rewritten).  What is
# built here is the smallest target: the configure is what is watched.
run_opts() { also_takes=$(options_stamp "${test_options[@]}") configure_and_build "$1" "${run_options[@]}"; }
test_opts() { configure_and_build "$1" "${test_options[@]}"; }
b=$dir/turns
while read -r step cmd want; do
  touch -d '1 hour ago' "$b/CMakeCache.txt" 2> /dev/null
  before=$(stat -c %y "$b/CMakeCache.txt" 2> /dev/null)
  build_target=psf2inc "$cmd" "$b" > "$dir/turn.log" 2>&1 || fail "step $step, $cmd: $(tail -n 3 "$dir/turn.log")"
  after=$(stat -c %y "$b/CMakeCache.txt" 2> /dev/null)
  [ "$before" != "$after" ] && got=configures || got=keeps
  [ "$got" = "$want" ] || fail "step $step, $cmd: $got the build directory, where it $want it"
done << 'TURNS'
1 run_opts configures
2 test_opts configures
3 run_opts keeps
4 test_opts keeps
5 run_opts keeps
TURNS

finish setup "every check passed"
