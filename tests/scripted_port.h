// SPDX-License-Identifier: MIT
// A port backend for tests: records every write and read with the virtual time, and plays a
// scripted data line (one status byte per reading; after the script, a fixed byte).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/port.h"
#include "platform/port/backend.h"

struct port_event {
  char kind;  // 'w' a data register write, 'r' a status read
  uint8_t value;
  uint64_t unit;
};

extern const port_backend scripted_port;
extern std::vector<port_event> port_log;

// Readings to give, in order; then `after` for every further reading.
void script_readings(std::vector<uint8_t> readings, uint8_t after = 0x00);
// Status bytes whose bit 4 carries the bits of these bytes, most significant first, with the
// other bits set to `others`.
std::vector<uint8_t> bits_of(const std::vector<uint8_t>& bytes, uint8_t others = 0x00);
void use_scripted_port();  // opens it with an empty log and a clock that never sleeps
std::string writes_as_text(size_t from = 0);  // "1 3 1 0 1 ..."

// A byte read done by hand through the port calls, as the link does it: a latch pulse of 6
// units, then eight readings, each followed by a clock pulse.
void read_byte_by_hand();
std::string slurp(const std::string& path);  // a whole file as text
