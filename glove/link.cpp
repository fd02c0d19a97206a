// SPDX-License-Identifier: MIT
#include "glove/link.h"

#include "platform/clock.h"
#include "platform/port.h"

static_assert(sizeof(glove_sample) == sample_bytes, "a sample is the six bytes the wire carries");

// One delay unit is one pass of a counted wait; the platform clock makes the passes take
// their time, so the count is all that is passed on.
void fdelay(uint16_t count) {
  clock_wait(count);
}

void latch_pulse() {
  port_write(port_data_reg, idle_level);
  port_write(port_data_reg, idle_level | latch_line);
  fdelay(latch_units);
  port_write(port_data_reg, idle_level);
}

void clock_pulse(uint8_t latch) {
  port_write(port_data_reg, latch);
  port_write(port_data_reg, idle_level | latch);
}

uint8_t getbyte() {
  uint8_t result = 0;
  latch_pulse();  // the glove loads its next byte
  for (int i = 0; i < byte_bits; ++i) {
    result = uint8_t(result << 1);
    // Read while the clock is high: the bit the glove put out after the last pulse.
    result = uint8_t(result + ((port_read(port_status_reg) & data_line) ? 1 : 0));
    clock_pulse();  // the glove moves to its next bit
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
  for (int i = 0; i < sample_bytes; ++i) {
    bytes[i] = getbyte();
    fdelay(byte_pause);
  }
  for (int i = 0; i < trailing_bytes; ++i) {
    if (i > 0) fdelay(byte_pause);
    getbyte();
  }
}
