// SPDX-License-Identifier: MIT
#include "filters/deglitch.h"

#include <cstdint>

// The filter's state, under the system's own names.  All start at 0, and control code 0 sets
// them to 0 again.
static int16_t x1, y1, x2, y2;  // raw x and y of the previous sample (x1) and the one before (x2)
static int16_t lax, lay;        // hold counters: how many samples, this one first, x (y) is held
static int16_t lsx, lsy;        // what this filter left in the previous sample, held or not
static int16_t lcx, lcy;        // the previous sample's deviation from the mean of its history

static int16_t abs(int16_t v) {
  return v < 0 ? int16_t(-v) : v;
}

// The floor of s / 2: an arithmetic shift, so half(-3) is -2.
static int16_t half(int16_t s) {
  return int16_t(s >> 1);
}

void deglitch(glove_sample* gs) {
  int16_t x = gs->x;
  int16_t y = gs->y;
  if (gs->code == 0) {
    x1 = x2 = y1 = y2 = 0;
    lax = lay = 0;
    lcx = lcy = 0;
    lsx = lsy = 0;
  }
  int16_t dx = int16_t(x - half(int16_t(x1 + x2)));
  int16_t dy = int16_t(y - half(int16_t(y1 + y2)));
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  // The trigger is a change of the deviation, not the raw step: the mean catches up over the
  // next samples, and each of those changes may trigger on its own.
  if (abs(int16_t(lcx - dx)) > 8) lax = 2;
  lcx = dx;
  if (abs(int16_t(lcy - dy)) > 8) lay = 1;
  lcy = dy;
  if (lax != 0) {
    gs->x = int8_t(lsx);
    --lax;
  }
  if (lay != 0) {
    --lay;
    gs->y = int8_t(lsy);
  }
  lsx = gs->x;
  lsy = gs->y;
}

void deglitch_reset() {
  x1 = x2 = y1 = y2 = 0;
  lax = lay = 0;
  lcx = lcy = 0;
  lsx = lsy = 0;
}
