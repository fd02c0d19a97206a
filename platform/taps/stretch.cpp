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
#include "platform/taps/stretch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/tap.h"
#include "platform/taps/status.h"
#include "platform/wallclock.h"
#include "platform/wire.h"

namespace {

uint64_t unit_ns, allowance_ns;
uint8_t lines;
bool risen;  // a latch rise has been seen
uint64_t rise_ns, rise_unit;
int pulses = -1;                       // clock pulses of the byte in progress; -1: none in progress
bool byte_counted;                     // its latch pulse was counted already
uint64_t fastest_pulse, fastest_byte;  // over their waits
uint64_t count, longest;
bool running;

// Took `took` ns where its waits were `units`: far longer than the fastest of its kind?
bool stretched(uint64_t took, uint64_t units, uint64_t& fastest) {
  uint64_t meant = units * unit_ns;
  uint64_t over = took > meant ? took - meant : 0;
  if (over < fastest) {
    fastest = over;
    return false;
  }
  return over - fastest > allowance_ns;
}

void counted(const char* what, uint64_t took, uint64_t units) {
  ++count;
  longest = std::max(longest, took);
  char text[160];
  int n = snprintf(text, sizeof text,
                   "stretched transfer %llu: the %s took %.1f us; its waits are %llu units "
                   "(%.1f us)",
                   (unsigned long long)count, what, double(took) / 1e3, (unsigned long long)units,
                   double(units * unit_ns) / 1e3);
  if (n > 0) tap_note(text, std::min(size_t(n), sizeof text - 1));
}

// Before a write: the one that raises the latch starts the clock.
void writing(uint8_t v, uint64_t) {
  if ((v & latch_line) && !(lines & latch_line)) rise_ns = clock_wall_ns();
}

void wrote(uint8_t v, uint64_t unit) {
  uint8_t before = lines;
  lines = v;
  bool latch = v & latch_line, was_latch = before & latch_line;
  if (latch && !was_latch) {
    rise_unit = unit;
    risen = true;
    pulses = -1;
    return;
  }
  if (!latch && was_latch) {
    pulses = -1;
    if (!risen || unit - rise_unit >= command_hold) return;
    uint64_t took = clock_wall_ns() - rise_ns;
    byte_counted = stretched(took, unit - rise_unit, fastest_pulse);
    if (byte_counted) counted("latch pulse", took, unit - rise_unit);
    pulses = 0;
    return;
  }
  // The end of a clock pulse: the clock back high, the latch low.
  bool clock_rose = (v & clock_line) && !(before & clock_line);
  if (pulses < 0 || latch || !clock_rose || ++pulses < byte_bits) return;
  pulses = -1;
  uint64_t took = clock_wall_ns() - rise_ns;
  if (!stretched(took, unit - rise_unit, fastest_byte)) return;
  if (byte_counted) {
    longest = std::max(longest, took);  // counted at its latch pulse already
    return;
  }
  counted("byte", took, unit - rise_unit);
}

void read(uint8_t, uint64_t) {}

wire_tap tap = {wrote, read, writing, nullptr};

size_t put(char* out, size_t n) {
  int len = count ? snprintf(out, n, "%llu stretched (longest %.2f ms)", (unsigned long long)count,
                             double(longest) / 1e6)
                  : snprintf(out, n, "0 stretched");
  return len > 0 ? strlen(out) : 0;
}
status_field field = {put, nullptr};

}  // namespace

void stretch_start(uint32_t unit) {
  unit_ns = unit;
  allowance_ns = byte_pause * unit;
  lines = 0;
  risen = false;
  pulses = -1;
  fastest_pulse = fastest_byte = UINT64_MAX;
  count = longest = 0;
  running = true;
  tap_attach(&tap);
  status_add(&field);
}

void stretch_stop() {
  running = false;
  tap_detach(&tap);
  status_remove(&field);
}

bool stretch_running() {
  return running;
}

uint64_t stretch_count() {
  return count;
}
uint64_t stretch_longest_ns() {
  return longest;
}
