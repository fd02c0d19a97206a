// SPDX-License-Identifier: MIT
#include "tests/scripted_port.h"

#include <fstream>
#include <sstream>

#include "platform/clock/clock.h"

// Stands in for a port in tests: status reads consume a script in order, and writes and reads
// alike go into one log, stamped with the clock's units. The state is shared by the whole program,
// so a test opens the port first and loads its readings afterwards, because opening empties the
// script.
std::vector<port_event> port_log;
static std::vector<uint8_t> script;
static size_t next;
static uint8_t after_script;

static int open_s(const char*, char*, size_t) {
  return 0;
}
static void write_s(uint8_t v) {
  port_log.push_back({'w', v, clock_units()});
}
static uint8_t read_s() {
  // Past the end, next stays put and the fixed byte repeats.
  uint8_t v = next < script.size() ? script[next++] : after_script;
  port_log.push_back({'r', v, clock_units()});
  return v;
}
static void close_s() {}

const port_backend scripted_port = {
    .name = "scripted",
    .forms = "scripted",
    .help = "a scripted data line, for tests",
    .takes_paths = false,
    .hardware = false,
    .open = open_s,
    .write_data = write_s,
    .read_status = read_s,
    .close = close_s,
};

void script_readings(std::vector<uint8_t> readings, uint8_t after) {
  script = std::move(readings);
  next = 0;
  after_script = after;
}

// With others 0, the byte 0xA0 gives 0x10, 0, 0x10, then five zeros; bit 4 of others is masked
// off.
std::vector<uint8_t> bits_of(const std::vector<uint8_t>& bytes, uint8_t others) {
  std::vector<uint8_t> out;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) out.push_back(uint8_t((others & ~0x10) | (((b >> i) & 1) << 4)));
  return out;
}

void use_scripted_port() {
  char err[8];
  clock_set_unit_ns(0);
  port_open(&scripted_port, "", err, sizeof err);
  // Cleared after opening, so nothing logged by then remains; after_script keeps its earlier
  // value.
  port_log.clear();
  script.clear();
  next = 0;
}

// from indexes the whole log, reads included, not the writes alone.
std::string writes_as_text(size_t from) {
  std::string s;
  for (size_t i = from; i < port_log.size(); ++i) {
    if (port_log[i].kind != 'w') continue;
    if (!s.empty()) s += ' ';
    s += std::to_string(port_log[i].value);
  }
  return s;
}

void read_byte_by_hand() {
  port_write(port_data_reg, 1);
  port_write(port_data_reg, 3);
  clock_wait(6);
  port_write(port_data_reg, 1);
  for (int i = 0; i < 8; ++i) {
    // Read before the pulse, so the first reading follows the latch directly.
    port_read(port_status_reg);
    port_write(port_data_reg, 0);
    port_write(port_data_reg, 1);
  }
}

// A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
