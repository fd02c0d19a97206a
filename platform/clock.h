// The delay unit.  Every wait of the program is a whole number of units; the clock counts them
// (the program's virtual time) and paces them to the wall clock at a chosen unit length.
#pragma once
#include <cstdint>

void clock_set_unit_ns(uint32_t ns);  // 0: never wait, virtual time only
uint32_t clock_unit_ns();
void clock_set_realtime(bool hardware);  // hardware waits must last at least their length

void clock_wait(uint32_t units);
uint64_t clock_units();  // units waited since start

// Long waits (the poll wait, the mode command's pauses) are where the rest of the platform may
// do its own work: present a frame, pump window events.  The hook runs before the wait's sleep
// and its cost is taken out of the wait.
inline constexpr uint32_t clock_long_wait = 1000;
void clock_set_idle(void (*idle)());

uint64_t clock_wall_ns();  // monotonic wall clock
