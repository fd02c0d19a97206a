// SPDX-License-Identifier: MIT
// The wall clock: monotonic nanoseconds, the one time base of every part of the platform that
// measures real time (the clock's pacing, the keyboard, the status line, the streams, the
// window, the output files' deadlines), so that a test that stands in for it stands in for all.
#pragma once
#include <cstdint>

uint64_t clock_wall_ns();

// The wall clock as a table a test can stand in for.  nullptr: back to the kernel's.
struct wallclock_calls {
  uint64_t (*now)();  // monotonic, in ns
};
void wallclock_set(const wallclock_calls* calls);
