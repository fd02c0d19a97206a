// SPDX-License-Identifier: MIT
// A wire tap that times, on the wall clock, each latch pulse (its rise to its fall) and each
// byte transfer (the rise of its latch pulse to the end of its eighth clock pulse), as long as
// the glove can have seen them: from before the write that raises the latch (the glove may see
// the latch high as soon as that write begins, however long it then takes to return) to after
// the write that lowers it, or after the byte's last clock write.  It reads the clock three
// times a byte, and is attached only on a hardware port that waits, so the simulated glove and
// --unit-ns 0 never pay for it.
//
// What "far longer" is: more than the pause between two bytes (150 units) longer than the
// fastest one of its kind on this run, both counted over the waits inside it.  The fastest is
// what this port and this machine take when nothing gets in the way (the port accesses: an
// ioctl through ppdev, an in or out instruction); none can be faster.  The pause between bytes
// is the shortest stillness the link ever leaves on the lines between two transfers, so a
// transfer stretched by as much shows the glove, in the middle of a byte, a gap like the one
// that ends a byte.  It is also far beyond what an unloaded machine does to a transfer (an
// interrupt costs microseconds): the count means the program was descheduled, or a virtual
// machine's processor taken away, not noise.
#include "platform/port/stretch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/common/wallclock.h"
#include "platform/events/tap.h"
#include "platform/status/status.h"
#include "platform/wire.h"

namespace {

// The detector's whole state.
struct stretch_state {
  uint64_t unit_ns = 0, allowance_ns = 0;
  uint8_t lines = 0;
  bool risen = false;  // a latch rise has been seen
  uint64_t rise_ns = 0, rise_unit = 0;
  int pulses = -1;             // clock pulses of the byte in progress; -1: none in progress
  bool byte_counted = false;   // its latch pulse was counted already
  uint64_t fastest_pulse = 0;  // over their waits
  uint64_t fastest_byte = 0;
  uint64_t count = 0, longest = 0;
  bool running = false;
};

stretch_state stretch;

// Took `took` ns where its waits were `units`: far longer than the fastest of its kind?
bool stretched(uint64_t took, uint64_t units, uint64_t& fastest) {
  uint64_t meant = units * stretch.unit_ns;
  uint64_t over = took > meant ? took - meant : 0;
  if (over < fastest) {
    fastest = over;
    return false;
  }
  return over - fastest > stretch.allowance_ns;
}

void counted(const char* what, uint64_t took, uint64_t units) {
  ++stretch.count;
  stretch.longest = std::max(stretch.longest, took);
  char text[160];
  int n = snprintf(text, sizeof text,
                   "stretched transfer %llu: the %s took %.1f us; its waits are %llu units "
                   "(%.1f us)",
                   (unsigned long long)stretch.count, what, double(took) / 1e3,
                   (unsigned long long)units, double(units * stretch.unit_ns) / 1e3);
  if (n > 0) tap_note(text, std::min(size_t(n), sizeof text - 1));
}

// Before a write: the one that raises the latch starts the clock.
void time_writing(uint8_t v, uint64_t) {
  if ((v & latch_line) && !(stretch.lines & latch_line)) stretch.rise_ns = clock_wall_ns();
}

void time_wrote(uint8_t v, uint64_t unit) {
  uint8_t before = stretch.lines;
  stretch.lines = v;
  bool latch = v & latch_line, was_latch = before & latch_line;
  if (latch && !was_latch) {
    stretch.rise_unit = unit;
    stretch.risen = true;
    stretch.pulses = -1;
    return;
  }
  if (!latch && was_latch) {
    stretch.pulses = -1;
    if (!stretch.risen || unit - stretch.rise_unit >= command_hold) return;
    uint64_t took = clock_wall_ns() - stretch.rise_ns;
    stretch.byte_counted = stretched(took, unit - stretch.rise_unit, stretch.fastest_pulse);
    if (stretch.byte_counted) counted("latch pulse", took, unit - stretch.rise_unit);
    stretch.pulses = 0;
    return;
  }
  // The end of a clock pulse: the clock back high, the latch low.
  bool clock_rose = (v & clock_line) && !(before & clock_line);
  if (stretch.pulses < 0 || latch || !clock_rose || ++stretch.pulses < byte_bits) return;
  stretch.pulses = -1;
  uint64_t took = clock_wall_ns() - stretch.rise_ns;
  if (!stretched(took, unit - stretch.rise_unit, stretch.fastest_byte)) return;
  if (stretch.byte_counted) {
    stretch.longest = std::max(stretch.longest, took);  // counted at its latch pulse already
    return;
  }
  counted("byte", took, unit - stretch.rise_unit);
}

void time_read(uint8_t, uint64_t) {}

wire_tap tap = {time_wrote, time_read, time_writing, nullptr};

size_t put_stretches(char* out, size_t n) {
  int len = stretch.count
                ? snprintf(out, n, "%llu stretched (longest %.2f ms)",
                           (unsigned long long)stretch.count, double(stretch.longest) / 1e6)
                : snprintf(out, n, "0 stretched");
  return len > 0 ? strlen(out) : 0;
}
status_field field = {put_stretches, nullptr};

}  // namespace

void stretch_start(uint32_t unit) {
  stretch.unit_ns = unit;
  stretch.allowance_ns = byte_pause * unit;
  stretch.lines = 0;
  stretch.risen = false;
  stretch.pulses = -1;
  stretch.fastest_pulse = stretch.fastest_byte = UINT64_MAX;
  stretch.count = stretch.longest = 0;
  stretch.running = true;
  tap_attach(&tap);
  status_add(&field);
}

void stretch_stop() {
  stretch.running = false;
  tap_detach(&tap);
  status_remove(&field);
}

bool stretch_running() {
  return stretch.running;
}

uint64_t stretch_count() {
  return stretch.count;
}
uint64_t stretch_longest_ns() {
  return stretch.longest;
}

void stretch_reset() {
  tap_detach(&tap);
  status_remove(&field);
  stretch = stretch_state{};
}
