// SPDX-License-Identifier: MIT
// The one stand-in port of the unit tests, configured by each test: its name, whether it is a
// hardware port, what its readings return (a script of status bytes, then a fixed byte; or a
// function), a hook on each write, its news and the descriptor its input comes on, and a log
// and counts of every access with the virtual time.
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

struct stand_in_port {
  const char* name = "stand-in";
  bool hardware = false;
  // Readings: `read` when given, else the script in order, then `after` for every further one.
  std::vector<uint8_t> script = {};
  size_t next = 0;
  uint8_t after = 0x00;
  uint8_t (*read)() = nullptr;
  void (*on_write)(uint8_t value) = nullptr;  // after the write is logged and counted
  uint64_t (*news)() = nullptr;               // null: no word on news
  int (*input_fd)() = nullptr;                // a port fed from a descriptor
  void (*input_take)() = nullptr;
  bool logged = true;  // every access in `log`
  std::vector<port_event> log = {};
  uint64_t writes = 0, reads = 0;
};

// The stand-in as configured; use_stand_in_port() opens it as the program's port.
extern stand_in_port stand_in;
// Opens the stand-in with the settings in `port` (the log and counts empty) as the port.
void use_stand_in_port(const stand_in_port& port);

// The stand-in on virtual lines at --unit-ns 0, its readings scripted: the link's own tests'.
void use_scripted_port();
// Readings to give, in order; then `after` for every further reading.
void script_readings(std::vector<uint8_t> readings, uint8_t after = 0x00);
// Status bytes whose bit 4 carries the bits of these bytes, most significant first, with the
// other bits set to `others`.
std::vector<uint8_t> bits_of(const std::vector<uint8_t>& bytes, uint8_t others = 0x00);
std::string writes_as_text(size_t from = 0);  // the logged writes: "1 3 1 0 1 ..."

// A byte read done by hand through the port calls, as the link does it: a latch pulse of 6
// units, then eight readings, each followed by a clock pulse.
void read_byte_by_hand();
std::string slurp(const std::string& path);  // a whole file as text
