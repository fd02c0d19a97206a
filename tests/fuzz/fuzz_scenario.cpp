// SPDX-License-Identifier: MIT
// Arbitrary bytes as a scenario file: the reader must accept or refuse them with one line,
// never crash, and whatever it accepts must play without fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/port/registry.h"
#include "sim/port.h"
#include "sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char err[512];
  err[0] = 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int rc = scenario_parse("fuzz.txt", text, err, sizeof err);
  if (rc != 0) {
    // Refused: exactly one line that names the file.
    if (strncmp(err, "glovescope: fuzz.txt", 20) != 0 || strchr(err, '\n')) __builtin_trap();
    return 0;
  }
  // Accepted: play a little of it through the glove's wire.
  clock_set_unit_ns(0);
  char perr[64];
  if (port_sim.open("", perr, sizeof perr) != 0) __builtin_trap();
  for (int i = 0; i < 64; ++i) {
    port_sim.write_data(1);
    port_sim.write_data(3);
    clock_wait(6);
    port_sim.write_data(1);
    for (int b = 0; b < 8; ++b) {
      port_sim.read_status();
      port_sim.write_data(0);
      port_sim.write_data(1);
    }
    clock_wait(i % 7 == 0 ? 8000 : 150);
  }
  port_sim.close();
  return 0;
}
