// SPDX-License-Identifier: MIT
#include "filters/dehyst.h"

#include <cstdint>

// This filter's output: the position at which x (ox) and y (oy) are held.  From load far below
// every input, so the first sample always moves the output to it.
static int16_t ox = -1000;
static int16_t oy = -1000;

// From load, an input of -128 or -127 leaves the output at -130 or -129, which no sample byte
// can hold: the views get -128, the nearest value, rather than one wrapped to the top.
static int8_t to_byte(int16_t v) {
  return int8_t(v < -128 ? -128 : v);
}

void dehyst(glove_sample* gs) {
  int16_t x = gs->x;
  int16_t y = gs->y;
  if (gs->code == 0) {
    oy = 0;
    ox = 0;
  }
  if (x - ox > 2) ox = int16_t(x - 2);
  if (ox - x > 2) ox = int16_t(x + 2);
  if (y - oy > 2) oy = int16_t(y - 2);
  if (oy - y > 2) oy = int16_t(y + 2);
  gs->x = to_byte(ox);
  gs->y = to_byte(oy);
}

void dehyst_reset() {
  ox = -1000;
  oy = -1000;
}
