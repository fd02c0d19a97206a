// SPDX-License-Identifier: MIT
// The receiving side of the glove link: the delay unit, one byte, the header test, a sample.
#pragma once
#include <cstdint>

#include "glove/glove_sample.h"

// Data register bits: the lines to the glove.  Status register bit 4: the line from it.
inline constexpr uint8_t clock_line = 0x01;
inline constexpr uint8_t latch_line = 0x02;
inline constexpr uint8_t data_line = 0x10;
inline constexpr uint8_t idle_level = clock_line;
inline constexpr unsigned header_byte = 0xA0;

void fdelay(uint16_t count);
uint8_t getbyte();
int glove_ready();
void getglove(glove_sample* gs);
