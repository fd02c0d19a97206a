// SPDX-License-Identifier: MIT
#include "display/drawp.h"

#include <cstdint>

#include "platform/graphics.h"

// The left column of the pair the next sample goes to.  The chart's history is the screen.
static int16_t xx;

void drawp(const glove_sample* gs) {
  if (gs->code == 4) {
    cleardevice();
    xx = 0;
  }
  setcolor(0);
  line(xx, 0, xx, 479);
  line(xx + 1, 0, xx + 1, 479);
  setcolor(15);
  int16_t r = int16_t(240 - 2 * gs->x);
  line(xx, r, xx + 1, r);
  // y one column to the right, reaching into the next pair until its erase bar.
  setcolor(12);
  int16_t s = int16_t(240 - 2 * gs->y);
  line(xx + 1, s, xx + 2, s);
  xx = int16_t(xx + 2);
  if (xx > 639) xx = 0;
}

void drawp_reset() {
  xx = 0;
}
