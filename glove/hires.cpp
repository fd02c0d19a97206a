// SPDX-License-Identifier: MIT
#include "glove/hires.h"

#include <cstdint>

#include "glove/link.h"
#include "platform/port.h"

static const int16_t hires_code[7] = {
    mode_command_bytes[0], mode_command_bytes[1], mode_command_bytes[2], mode_command_bytes[3],
    mode_command_bytes[4], mode_command_bytes[5], mode_command_bytes[6]};
static_assert(sizeof hires_code / sizeof hires_code[0] == sizeof mode_command_bytes,
              "one entry for each of the command's bytes");

// The mode command's own waits, in delay units.
static constexpr uint16_t pulse_units = 6;       // after each opening pulse and each bit
static constexpr uint16_t before_lead = 16950;   // after the opening pulses
static constexpr uint16_t lead_units = 4750;     // the latch held high: the command follows
static constexpr uint16_t after_bytes = 1090;    // the last bit's latch level held on
static constexpr uint16_t settle_units = 30000;  // twice, the lines at idle, before returning

static void out(uint8_t v) {
  port_write(port_data_reg, v);
}

void Hires() {
  // An opening latch pulse and four clock pulses; the glove expects no reading here.
  latch_pulse();
  fdelay(pulse_units);
  for (int i = 0; i < 4; ++i) {
    clock_pulse();
    if (i < 3) fdelay(pulse_units);
  }
  out(idle_level);
  fdelay(before_lead);
  // A long latch-high period announces the command bytes.
  out(idle_level | latch_line);
  fdelay(lead_units);
  // The latch line carries each bit, most significant first; one low clock pulse takes it.
  for (int i = 0; i < 7; ++i) {
    for (int bit = byte_bits - 1; bit >= 0; --bit) {
      uint8_t latch = ((hires_code[i] >> bit) & 1) ? latch_line : 0;
      out(idle_level | latch);
      clock_pulse(latch);
      fdelay(pulse_units);
    }
    fdelay(byte_pause);
  }
  fdelay(after_bytes);
  out(idle_level);
  fdelay(settle_units);
  fdelay(settle_units);
}
