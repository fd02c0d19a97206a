// SPDX-License-Identifier: MIT
#include "glove/hires.h"

#include "glove/link.h"
#include "platform/port.h"

const int16_t hires_code[7] = {0x06, 0xC1, 0x08, 0x00, 0x02, 0xFF, 0x01};

static void out(uint8_t v) {
  port_write(port_data_reg, v);
}

void Hires() {
  // An opening latch pulse and four clock pulses; the glove expects no reading here.
  out(1);
  out(3);
  fdelay(6);
  out(1);
  fdelay(6);
  out(0);
  out(1);
  fdelay(6);
  out(0);
  out(1);
  fdelay(6);
  out(0);
  out(1);
  fdelay(6);
  out(0);
  out(1);
  out(1);
  fdelay(16950);
  // A long latch-high period announces the command bytes.
  out(3);
  fdelay(4750);
  // The latch line carries each bit, most significant first; one low clock pulse takes it.
  for (int i = 0; i < 7; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      if ((hires_code[i] >> bit) & 1) {
        out(3);
        out(2);
        out(3);
      } else {
        out(1);
        out(0);
        out(1);
      }
      fdelay(6);
    }
    fdelay(150);
  }
  fdelay(1090);
  out(1);
  fdelay(30000);
  fdelay(30000);
}
