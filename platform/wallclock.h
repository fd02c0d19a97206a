// SPDX-License-Identifier: MIT
// The wall clock: monotonic nanoseconds, the one time base of every part of the platform that
// measures real time (the clock's pacing, the keyboard, the status line, the streams, the
// window, the output files' deadlines), so that a test that stands in for it stands in for all.
#pragma once
#include <cstdint>

uint64_t clock_wall_ns();
// A stand-in for the kernel's clock, for tests; nullptr: back to the kernel's.
void wallclock_set(uint64_t (*now)());
