// SPDX-License-Identifier: MIT
#include "tests/doubles/stand_in_port.h"

#include <fstream>
#include <sstream>

#include "platform/clock/clock.h"

// Serves the port's accesses from one shared state. Opening copies a test's settings into it and
// builds the backend table from them; after that each write is counted and handed to the hook, and
// each status read takes its value from the function or the script. The other helpers fill the
// script, drive a byte read and turn logged writes into text.
stand_in_port stand_in;

static int open_s(const char*, char*, size_t) {
  return 0;
}
static void write_s(uint8_t v) {
  if (stand_in.logged) stand_in.log.push_back({'w', v, clock_units()});
  ++stand_in.writes;
  if (stand_in.on_write) stand_in.on_write(v);
}
static uint8_t read_s() {
  uint8_t v;
  if (stand_in.read)
    v = stand_in.read();
  else
    v = stand_in.next < stand_in.script.size() ? stand_in.script[stand_in.next++] : stand_in.after;
  if (stand_in.logged) stand_in.log.push_back({'r', v, clock_units()});
  ++stand_in.reads;
  return v;
}
static void close_s() {}

void use_stand_in_port(const stand_in_port& port) {
  stand_in = port;
  stand_in.log.clear();
  stand_in.writes = stand_in.reads = 0;
  // The table is made from the settings, as a backend's own is written: port_open reads it.
  static port_backend table;
  table = port_backend{
      .name = stand_in.name,
      .forms = stand_in.name,
      .help = "a stand-in port, for tests",
      .takes_paths = false,
      .hardware = stand_in.hardware,
      .open = open_s,
      .write_data = write_s,
      .read_status = read_s,
      .close = close_s,
      .news = stand_in.news,
      .input_fd = stand_in.input_fd,
      .input_take = stand_in.input_take,
  };
  char err[8];
  port_open(&table, "", err, sizeof err);
}

void use_scripted_port() {
  clock_set_unit_ns(0);
  use_stand_in_port(stand_in_port{.name = "scripted"});
}

void script_readings(std::vector<uint8_t> readings, uint8_t after) {
  stand_in.script = std::move(readings);
  stand_in.next = 0;
  stand_in.after = after;
}

// Bit 4 of `others` is masked off, so the data bit alone decides it: byte 0xa0 with others 0xff
// gives 0xff, 0xef, 0xff, then five times 0xef.
std::vector<uint8_t> bits_of(const std::vector<uint8_t>& bytes, uint8_t others) {
  std::vector<uint8_t> out;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) out.push_back(uint8_t((others & ~0x10) | (((b >> i) & 1) << 4)));
  return out;
}

// `from` is an index into the whole log, where readings take up places too, not a number of writes
// to skip.
std::string writes_as_text(size_t from) {
  std::string s;
  for (size_t i = from; i < stand_in.log.size(); ++i) {
    if (stand_in.log[i].kind != 'w') continue;
    if (!s.empty()) s += ' ';
    s += std::to_string(stand_in.log[i].value);
  }
  return s;
}

void read_byte_by_hand() {
  port_write(port_data_reg, 1);
  port_write(port_data_reg, 3);
  clock_wait(6);
  port_write(port_data_reg, 1);
  // The first bit is read before any clock pulse; with the latch this makes 19 writes and 8
  // readings.
  for (int i = 0; i < 8; ++i) {
    port_read(port_status_reg);
    port_write(port_data_reg, 0);
    port_write(port_data_reg, 1);
  }
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
