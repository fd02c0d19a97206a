// SPDX-License-Identifier: MIT
#include "driver/loop.h"

#include <cstdint>

#include "display/drawp.h"
#include "display/drawthing.h"
#include "filters/deglitch.h"
#include "filters/dehyst.h"
#include "platform/console.h"
#include "platform/shown.h"

// The raw bytes on the readout line.  Fixed-width fields, so each line covers the one before
// without a trace of it.
static void readout(const glove_sample* gs) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(gs);
  con::gotoxy(1, 1);
  con::printf("% 4d % 4d % 4d    ", unsigned(b[0]), unsigned(b[1]), unsigned(b[2]));
  con::printf("%-2x %-2x %-2x ", unsigned(b[3]), unsigned(b[4]), unsigned(b[5]));
}

void show_sample(glove_sample* gs) {
  readout(gs);
  deglitch(gs);
  dehyst(gs);
  sample_shown(reinterpret_cast<const uint8_t*>(gs));
  drawp(gs);
  drawthing(gs);
}
