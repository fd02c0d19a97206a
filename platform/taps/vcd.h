// SPDX-License-Identifier: MIT
// --trace FILE.vcd: the clock, latch and data lines as a waveform, one time step per delay unit.
#pragma once
#include <cstddef>

bool vcd_open(const char* path, char* err, size_t errlen);  // false: one line in err
// keep: the run went well, the waveform takes its place; otherwise it is left out.  false: one
// line in err.
bool vcd_close(bool keep = true, char* err = nullptr, size_t errlen = 0);
void vcd_discard();  // the run never started
// For tests: the waveform as at load, its taps detached (an open file is forgotten, not closed).
void vcd_reset();
