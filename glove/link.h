// SPDX-License-Identifier: MIT
// The receiving side of the glove link: the delay unit, the line patterns, one byte, the header
// test, a sample.  The lines and the sample's shape are the wire's (platform/wire.h).
#pragma once
#include <cstdint>

#include "glove/glove_sample.h"
#include "platform/wire.h"

void fdelay(uint16_t count);

// Latch pulse: the lines to the idle level, the latch high for latch_units, then low again;
// its fall has the glove load its next byte.
void latch_pulse();
// Clock pulse: the clock line low and at once high again, the latch line held at `latch`
// (0 or latch_line); a byte read takes its next bit with it, the mode command its bit.
void clock_pulse(uint8_t latch = 0);

uint8_t getbyte();
int glove_ready();
void getglove(glove_sample* gs);
