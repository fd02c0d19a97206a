// SPDX-License-Identifier: MIT
#include "display/drawthing.h"

#include <cstdint>

#include "platform/graphics.h"

static int drawn;
static glove_sample oldbuf;  // x, y and z of the box now on the screen

// The box of one record, in the current colour.
static void drawit(const glove_sample* gs) {
  int16_t cx = int16_t(320 + 2 * gs->x);
  int16_t cy = int16_t(240 - 2 * gs->y);
  int16_t h = int16_t(gs->z + 30);  // may be negative: the same outline, corners reversed
  rectangle(cx - h, cy - h, cx + h, cy + h);
}

void drawthing(const glove_sample* gs) {
  if (gs->code == 2) return;
  // Erasing is drawing the old box again in black, over whatever is under it now.
  if (drawn != 0) {
    setcolor(0);
    drawit(&oldbuf);
  }
  setcolor(15);
  drawit(gs);
  drawn = 1;
  oldbuf.x = gs->x;
  oldbuf.y = gs->y;
  oldbuf.z = gs->z;
}

void drawthing_reset() {
  drawn = 0;
  oldbuf = glove_sample{};
}
