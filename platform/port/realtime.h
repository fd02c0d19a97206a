// SPDX-License-Identifier: MIT
// Real-time scheduling for a hardware port: had when allowed, never required.
#pragma once
#include <cstddef>
#include <cstdint>

// On a hardware port that waits (unit_ns > 0): a watchdog on the processor time the program may
// take without sleeping, SCHED_FIFO at a low priority, and its memory locked, each as far as
// this user is allowed.  Writes one line for the user into line; empty when nothing was asked
// (the simulated glove).
void realtime_start(bool hardware, uint32_t unit_ns, char* line, size_t n);

// "real-time", "no real-time", or "real-time given up" after the watchdog fired; "" when
// nothing was asked.
const char* realtime_state();
