// SPDX-License-Identifier: MIT
// Stretched transfers: on a hardware port, every latch pulse and every byte transfer timed
// against the wall clock, so that a user can tell a bad sample from a bad glove.  One that took
// far longer than it should is counted, shown on the status line, the title and --stats, and
// noted in the trace and the waveform where it happened.
#pragma once
#include <cstdint>

// Attaches to the wire at this delay unit (not 0: the thresholds are in units).
void stretch_start(uint32_t unit_ns);
void stretch_stop();
bool stretch_running();

uint64_t stretch_count();
uint64_t stretch_longest_ns();  // of those counted

// For tests: the detector as at load, its tap and its status field taken off.
void stretch_reset();
