// --trace FILE.vcd: the clock, latch and data lines as a waveform, one time step per delay unit.
#pragma once
#include <cstddef>

bool vcd_open(const char* path, char* err, size_t errlen);
void vcd_close();
