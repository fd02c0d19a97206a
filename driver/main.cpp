// SPDX-License-Identifier: MIT
// The program driver: start the screen, send the mode command, then wait for samples and hand
// each one through the readout line, the filters and the views until a key is pressed.
#include <cstdint>

#include "driver/loop.h"
#include "driver/setup.h"
#include "glove/hires.h"
#include "glove/link.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/port.h"

static int gdriver = 9;  // the VGA driver
static int gmode = 2;    // its 640 x 480, 16-colour mode

int main(int argc, char** argv) {
  setup(argc, argv);  // how the platform is provided; the program itself takes no options

  glove_sample glov;
  initgraph(&gdriver, &gmode, "d:\\tpas5\\bgidrvs\\");
  cleardevice();
  Hires();
  while (!kbhit()) {
    if (!poll_glove()) continue;  // no header: the mode command went out again
    getglove(&glov);
    show_sample(&glov);
  }
  getch();
  port_write(port_data_reg, 0);
  return 0;
}
