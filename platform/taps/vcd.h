// --trace FILE.vcd: the clock, latch and data lines as a waveform, one time step per delay unit.
#pragma once
#include <cstddef>

bool vcd_open(const char* path, char* err, size_t errlen);
bool vcd_close(char* err = nullptr, size_t errlen = 0);  // false: one line in err
