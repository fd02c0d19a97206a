// SPDX-License-Identifier: MIT
#include "glove/link.h"

#include "platform/clock.h"
#include "platform/port.h"

// One delay unit is one pass of a counted wait; the platform clock makes the passes take
// their time, so the count is all that is passed on.
void fdelay(uint16_t count) {
  clock_wait(count);
}

uint8_t getbyte() {
  uint8_t result = 0;
  port_write(port_data_reg, idle_level);  // latch pulse: the glove loads its next byte
  port_write(port_data_reg, idle_level | latch_line);
  fdelay(6);
  port_write(port_data_reg, idle_level);
  for (int i = 0; i < 8; ++i) {
    result = uint8_t(result << 1);
    // Read while the clock is high: the bit the glove put out after the last pulse.
    result = uint8_t(result + ((port_read(port_status_reg) & data_line) ? 1 : 0));
    port_write(port_data_reg, 0);  // clock pulse: the glove moves to its next bit
    port_write(port_data_reg, idle_level);
  }
  return result;
}

int glove_ready() {
  return unsigned(getbyte()) == header_byte ? 1 : 0;
}

// After the header: six bytes kept, two trailing bytes dropped, a pause between bytes but none
// after the last, so the main loop can go straight on.
void getglove(glove_sample* gs) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(gs);
  for (int i = 0; i < 6; ++i) {
    bytes[i] = getbyte();
    fdelay(150);
  }
  getbyte();
  fdelay(150);
  getbyte();
}
