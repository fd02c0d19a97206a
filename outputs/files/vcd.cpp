// SPDX-License-Identifier: MIT
// --trace FILE.vcd: the three glove lines as a waveform for PulseView or sigrok-cli.
//
// Time: the program's own, not the wall clock, so that a trace shows what the program meant to
// do whatever the machine made of it.  The waits are its delay units; on top of them each port
// access takes a microsecond of its own, as an access to a real port's registers does.  So a
// clock pulse (two writes with no wait between them) is a microsecond wide, a latch pulse of 6
// units is 7 us high, and a read shows the data line a microsecond after the write before it.
// The $timescale is the largest power of ten that divides both the unit and the access: 1 us
// for the default unit of 1000 ns, which keeps a long waveform small enough for sigrok to load
// in a moment.
//
// A run that times its transfers (a hardware port) has a fourth line, `stretched`, that is high
// for one step at each note of a stretched transfer: from the access that ended it to the next
// access.  A $comment among the changes would say more, but sigrok stops reading at one.
#include "outputs/files/vcd.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/common/outfile.h"
#include "platform/events/tap.h"
#include "platform/wire.h"

namespace {

constexpr uint64_t access_ns = 1000;
constexpr uint32_t nominal_unit_ns = 1000;  // for a run with no real delay unit (--unit-ns 0)

// Queued and written at long waits (never inside a byte read): a poll puts a few KB at most, a
// thousandth of the queue.
char buf[1 << 20];

// The waveform's whole state.
struct vcd_state {
  outfile file;
  uint64_t unit_ticks = 0, access_ticks = 0;  // in $timescale steps
  uint64_t accesses = 0;                      // made so far
  uint64_t last_unit = 0;                     // the virtual time of the last access
  uint64_t last_stamp = UINT64_MAX;
  bool started = false;
  int clock_v = -1, latch_v = -1, data_v = -1;  // -1: not yet known
  bool (*timed)() = nullptr;                    // whether the run times its transfers
  bool marks = false;                           // the waveform has the stretched line
  int mark_v = 0;
};

vcd_state vcd;

void put(const char* s, size_t n) {
  outfile_put(vcd.file, s, n);
}
void put(const char* s) {
  put(s, strlen(s));
}

void stamp(uint64_t t) {
  if (t == vcd.last_stamp) return;
  char line[32];
  int n = snprintf(line, sizeof line, "#%llu\n", static_cast<unsigned long long>(t));
  put(line, size_t(n));
  vcd.last_stamp = t;
}

void level(char id, int v, int& was) {
  if (v == was) return;
  char line[3] = {v ? '1' : '0', id, '\n'};
  put(line, 3);
  was = v;
}

// When an access made at virtual time u happens: its waits and the accesses before it.
uint64_t time_of(uint64_t u) {
  vcd.last_unit = u;
  return u * vcd.unit_ticks + vcd.accesses++ * vcd.access_ticks;
}

// Written at the first access rather than at open, when the delay unit has surely been set.
void header() {
  uint32_t unit_ns = clock_unit_ns() ? clock_unit_ns() : nominal_unit_ns;
  uint64_t a = unit_ns, b = access_ns;  // their greatest common divisor
  while (b) {
    uint64_t r = a % b;
    a = b;
    b = r;
  }
  uint64_t tick_ns = 1;
  int power = 0;
  while (power < 9 && a % (tick_ns * 10) == 0) {
    tick_ns *= 10;
    ++power;
  }
  vcd.unit_ticks = unit_ns / tick_ns;
  vcd.access_ticks = access_ns / tick_ns;
  vcd.marks = vcd.timed && vcd.timed();
  vcd.mark_v = 0;
  static const char* const names[] = {"ns", "us", "ms", "s"};
  static const int mantissa[] = {1, 10, 100};
  char head[640];
  int n = snprintf(head, sizeof head,
                   "$comment glovescope: the glove lines in the program's time: its waits in "
                   "delay units of %u ns%s, and %llu ns for each port access $end\n"
                   "$timescale %d %s $end\n"
                   "$scope module glove $end\n"
                   "$var wire 1 c clock $end\n"
                   "$var wire 1 l latch $end\n"
                   "$var wire 1 d data $end\n"
                   "%s"
                   "$upscope $end\n"
                   "$enddefinitions $end\n",
                   unit_ns, clock_unit_ns() ? "" : " (nominal: the run does not wait)",
                   static_cast<unsigned long long>(access_ns), mantissa[power % 3],
                   names[power / 3], vcd.marks ? "$var wire 1 s stretched $end\n" : "");
  put(head, size_t(n));
  vcd.started = true;
}

// Until an access has set them the lines are unknown; VCD says so with x.
void at(uint64_t u) {
  bool first = !vcd.started;
  if (first) header();
  uint64_t t = time_of(u);
  bool later = t != vcd.last_stamp;
  stamp(t);
  if (first) put(vcd.marks ? "$dumpvars\nxc\nxl\nxd\n0s\n$end\n" : "$dumpvars\nxc\nxl\nxd\n$end\n");
  if (later && vcd.marks) level('s', 0, vcd.mark_v);
}

void wave_write(uint8_t v, uint64_t u) {
  at(u);
  level('c', (v & clock_line) ? 1 : 0, vcd.clock_v);
  level('l', (v & latch_line) ? 1 : 0, vcd.latch_v);
}

void wave_read(uint8_t v, uint64_t u) {
  at(u);
  level('d', (v & data_line) ? 1 : 0, vcd.data_v);
}

wire_tap tap = {wave_write, wave_read, nullptr};

void noted(const call_event& e) {
  if (e.what == call::note && vcd.started && vcd.marks) level('s', 1, vcd.mark_v);
}
call_tap notes = {noted, nullptr};

}  // namespace

bool vcd_open(const char* path, bool (*timed)(), char* err, size_t errlen) {
  if (!outfile_create(vcd.file, path, "trace", outfile_mode::replace, buf, sizeof buf, err, errlen))
    return false;
  vcd.timed = timed;
  vcd.accesses = 0;
  vcd.last_stamp = UINT64_MAX;
  vcd.started = false;
  vcd.clock_v = vcd.latch_v = vcd.data_v = -1;
  tap_attach(&tap);
  tap_attach(&notes);
  return true;
}

bool vcd_close(bool keep, char* err, size_t errlen) {
  if (!outfile_is_open(vcd.file)) return true;
  tap_detach(&tap);
  tap_detach(&notes);
  // A last time stamp, where the next access would be, so that the final levels have width.
  if (!vcd.started) header();
  if (vcd.accesses) stamp(vcd.last_unit * vcd.unit_ticks + vcd.accesses * vcd.access_ticks);
  if (vcd.marks) level('s', 0, vcd.mark_v);
  if (keep) return outfile_finish(vcd.file, err, errlen);
  outfile_abandon(vcd.file);
  return true;
}

void vcd_discard() {
  tap_detach(&tap);
  tap_detach(&notes);
  outfile_discard(vcd.file);
}

void vcd_reset() {
  tap_detach(&tap);
  tap_detach(&notes);
  vcd = vcd_state{};
}
