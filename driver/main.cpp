// SPDX-License-Identifier: MIT
// The program driver: start the screen, send the mode command, then wait for samples and hand
// each one through the filters and the views until a key is pressed.
#include <cstdint>

#include "display/drawp.h"
#include "display/drawthing.h"
#include "driver/setup.h"
#include "filters/deglitch.h"
#include "filters/dehyst.h"
#include "glove/hires.h"
#include "glove/link.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/port.h"
#include "platform/shown.h"

static int gdriver = 9;  // the VGA driver
static int gmode = 2;    // its 640 x 480, 16-colour mode

// A failed poll that finds more than this many before it ends the cycle: at most 502 polls.
static constexpr uint16_t recommand_after = 500;

// The raw bytes, before any filtering, at the top-left of the screen.  Fixed-width fields, so
// each line covers the one before without a trace of it.
static void readout(const glove_sample* gs) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(gs);
  con::gotoxy(1, 1);
  con::printf("% 4d % 4d % 4d    ", unsigned(b[0]), unsigned(b[1]), unsigned(b[2]));
  con::printf("%-2x %-2x %-2x ", unsigned(b[3]), unsigned(b[4]), unsigned(b[5]));
}

int main(int argc, char** argv) {
  setup(argc, argv);  // how the platform is provided; the program itself takes no options

  glove_sample glov;
  initgraph(&gdriver, &gmode, "d:\\tpas5\\bgidrvs\\");
  cleardevice();
  Hires();
  while (!kbhit()) {
    uint16_t polls = 0;
    fdelay(8000);
    bool seen = glove_ready();
    while (!seen && polls <= recommand_after) {
      ++polls;
      fdelay(8000);
      seen = glove_ready();
    }
    if (!seen) {
      Hires();
      continue;
    }
    getglove(&glov);
    readout(&glov);
    deglitch(&glov);
    dehyst(&glov);
    sample_shown(reinterpret_cast<const uint8_t*>(&glov));
    drawp(&glov);
    drawthing(&glov);
  }
  getch();
  port_write(port_data_reg, 0);
  return 0;
}
