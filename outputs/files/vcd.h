// SPDX-License-Identifier: MIT
// --trace FILE.vcd: the clock, latch and data lines as a waveform, one time step per delay unit.
#pragma once
#include <cstddef>

// timed: whether the run times its transfers (the stretched-transfer tap runs), asked as the
// header is written, at the first access; null: never.  false: one line in err.
bool vcd_open(const char* path, bool (*timed)(), char* err, size_t errlen);
// keep: the run went well, the waveform takes its place; otherwise it is left out.  false: one
// line in err.
bool vcd_close(bool keep = true, char* err = nullptr, size_t errlen = 0);
void vcd_discard();  // the run never started
// For tests: the waveform as at load, its taps detached (an open file is forgotten, not closed).
void vcd_reset();
