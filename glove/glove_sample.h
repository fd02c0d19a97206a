// SPDX-License-Identifier: MIT
// One sample as the program keeps it: six bytes, in the order the glove sends them.
#pragma once
#include <cstdint>

struct glove_sample {
  int8_t x;  // signed, two's complement
  int8_t y;
  int8_t z;
  uint8_t b3;  // shown on the readout line, otherwise unused
  uint8_t b4;
  uint8_t code;  // the control code: 0 restarts the filters, 2 freezes the box, 4 clears
};
static_assert(sizeof(glove_sample) == 6, "a sample is six bytes, with no padding");
