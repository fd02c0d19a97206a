// SPDX-License-Identifier: MIT
// The delay unit, as the link waits it.  Every wait of the program is a whole number of units;
// the clock (platform/clock/) counts them and paces them to the wall clock.
#pragma once
#include <cstdint>

void clock_wait(uint32_t units);

// Long waits (the poll wait, the mode command's pauses) are where the rest of the platform may
// do its own work: present a frame, pump window events.  On hardware the hook runs before the
// wait's sleep and its cost is taken out of the wait.
constexpr uint32_t clock_long_wait = 1000;
