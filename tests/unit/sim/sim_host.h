// SPDX-License-Identifier: MIT
// The program's half of the link, written down here independently of the program's own reader
// so the glove model can be checked against the exact sequences the program sends: a byte read,
// the mode command, and the waits between them on the virtual clock.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/port/glove_model.h"
#include "platform/port/registry.h"
#include "sim/port.h"
#include "sim/scenario.h"

namespace sim_host {

inline void out(uint8_t v) {
  port_sim.write_data(v);
}

// One byte, MSB first.  Each status reading is kept in `statuses` when given, whole, so a
// caller can look at the lines other than the data line.
inline uint8_t read_byte(std::vector<uint8_t>* statuses = nullptr) {
  out(1);
  out(3);
  clock_wait(6);
  out(1);
  uint8_t b = 0;
  for (int i = 0; i < 8; i++) {
    uint8_t s = port_sim.read_status();
    if (statuses) statuses->push_back(s);
    b = static_cast<uint8_t>(b << 1 | ((s & glove_status_data) ? 1 : 0));
    out(0);
    out(1);
  }
  return b;
}

inline std::vector<uint8_t> read_bytes(int n) {
  std::vector<uint8_t> v;
  for (int i = 0; i < n; i++) v.push_back(read_byte());
  return v;
}

// The mode command as the program sends it.  flip inverts one of its 56 bits (-1: none);
// bits < 56 stops sending after that many bits, as a program interrupted part way would.
inline void mode_command(int flip = -1, int bits = 56) {
  out(1);
  out(3);
  clock_wait(6);
  out(1);
  clock_wait(6);
  for (int i = 0; i < 4; i++) {
    out(0);
    out(1);
    clock_wait(i < 3 ? 6 : 0);
  }
  out(1);
  clock_wait(16950);
  out(3);
  clock_wait(4750);
  for (int i = 0; i < bits; i++) {
    bool bit = (glove_mode_command[i / 8] >> (7 - i % 8)) & 1;
    if (i == flip) bit = !bit;
    if (bit) {
      out(3);
      out(2);
      out(3);
    } else {
      out(1);
      out(0);
      out(1);
    }
    clock_wait(6);
    if (i % 8 == 7) clock_wait(150);
  }
  if (bits < 56) return;
  clock_wait(1090);
  out(1);
  clock_wait(30000);
  clock_wait(30000);
}

}  // namespace sim_host
