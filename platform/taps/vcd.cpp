// --trace FILE.vcd: the three glove lines as a waveform for PulseView or sigrok-cli.
//
// Time: the program's virtual time, not the wall clock, so that a trace shows what the program
// meant to do whatever the machine made of it.  A delay unit is split into 100 sub-steps, and
// each data register write within one unit takes the next sub-step (the hundredth and later
// share the last): a clock pulse is two writes with no wait between them, and would otherwise
// be drawn as no pulse at all.  A status read is drawn at the sub-step of the write before it.
// With the default unit of 1000 ns a sub-step is 10 ns, so the $timescale is "10 ns"; other
// units pick the largest power of ten that divides a sub-step and count in those.
//
// A run that times its transfers (a hardware port) has a fourth line, `stretched`, that is high
// for one step at each note of a stretched transfer: from the access that ended it to the next
// access.  A $comment among the changes would say more, but sigrok stops reading at one.
#include "platform/taps/vcd.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/common/outfile.h"
#include "platform/tap.h"
#include "platform/taps/stretch.h"

namespace {

constexpr uint64_t substeps = 100;
constexpr uint32_t nominal_unit_ns = 1000;  // for a run with no real delay unit (--unit-ns 0)

outfile file;
char buf[1 << 20];
size_t used;

uint64_t ticks_per_substep;  // in $timescale steps
uint64_t unit = UINT64_MAX;  // of the last access
uint64_t substep;            // within it
uint64_t last_stamp = UINT64_MAX;
bool started;
int clock_v = -1, latch_v = -1, data_v = -1;  // -1: not yet known
bool marks;                                   // the waveform has the stretched line
int mark_v;

void flush_buf() {
  outfile_write(file, buf, used);
  used = 0;
}

void put(const char* s, size_t n) {
  if (used + n > sizeof buf) flush_buf();
  memcpy(buf + used, s, n);
  used += n;
}
void put(const char* s) {
  put(s, strlen(s));
}

void stamp(uint64_t t) {
  if (t == last_stamp) return;
  char line[32];
  int n = snprintf(line, sizeof line, "#%llu\n", static_cast<unsigned long long>(t));
  put(line, size_t(n));
  last_stamp = t;
}

void level(char id, int v, int& was) {
  if (v == was) return;
  char line[3] = {v ? '1' : '0', id, '\n'};
  put(line, 3);
  was = v;
}

// The time of an access; writes move on by a sub-step, reads stay with the write before.
uint64_t time_of(uint64_t u, bool is_write) {
  if (u != unit) {
    unit = u;
    substep = 0;
  } else if (is_write && substep + 1 < substeps) {
    ++substep;
  }
  return (u * substeps + substep) * ticks_per_substep;
}

// The $timescale for a sub-step of step_ps picoseconds, and how many of it make one sub-step.
void timescale(uint64_t step_ps, char* out, size_t outlen) {
  static const char* const units[] = {"ps", "ns", "us", "ms", "s"};
  uint64_t scale = 1;
  int power = 0;  // scale = 10^power ps
  while (power < 14 && step_ps % (scale * 10) == 0) {
    scale *= 10;
    ++power;
  }
  ticks_per_substep = step_ps / scale;
  static const int mantissa[] = {1, 10, 100};
  snprintf(out, outlen, "%d %s", mantissa[power % 3], units[power / 3]);
}

// Written at the first access rather than at open, when the delay unit has surely been set.
void header() {
  uint32_t unit_ns = clock_unit_ns() ? clock_unit_ns() : nominal_unit_ns;
  marks = stretch_running();
  mark_v = 0;
  char scale[16];
  timescale(uint64_t(unit_ns) * 1000 / substeps, scale, sizeof scale);
  char head[512];
  int n = snprintf(head, sizeof head,
                   "$comment glovescope: the glove lines in virtual time; one delay unit (%u ns%s) "
                   "is %llu sub-steps, and each write in a unit takes the next one $end\n"
                   "$timescale %s $end\n"
                   "$scope module glove $end\n"
                   "$var wire 1 c clock $end\n"
                   "$var wire 1 l latch $end\n"
                   "$var wire 1 d data $end\n"
                   "%s"
                   "$upscope $end\n"
                   "$enddefinitions $end\n",
                   unit_ns, clock_unit_ns() ? "" : ", nominal: the run does not wait",
                   static_cast<unsigned long long>(substeps), scale,
                   marks ? "$var wire 1 s stretched $end\n" : "");
  put(head, size_t(n));
  started = true;
}

// Until an access has set them the lines are unknown; VCD says so with x.
void at(uint64_t u, bool is_write) {
  bool first = !started;
  if (first) header();
  uint64_t t = time_of(u, is_write);
  bool later = t != last_stamp;
  stamp(t);
  if (first) put(marks ? "$dumpvars\nxc\nxl\nxd\n0s\n$end\n" : "$dumpvars\nxc\nxl\nxd\n$end\n");
  if (later) level('s', 0, mark_v);
}

void wrote(uint8_t v, uint64_t u) {
  at(u, true);
  level('c', v & 1, clock_v);
  level('l', (v >> 1) & 1, latch_v);
}

void read(uint8_t v, uint64_t u) {
  at(u, false);
  level('d', (v >> 4) & 1, data_v);
}

wire_tap tap = {wrote, read, nullptr};

void noted(const call_event& e) {
  if (e.what == call::note && started && marks) level('s', 1, mark_v);
}
call_tap notes = {noted, nullptr};

}  // namespace

bool vcd_open(const char* path, char* err, size_t errlen) {
  if (!outfile_create(file, path, "trace", err, errlen)) return false;
  used = 0;
  unit = UINT64_MAX;
  last_stamp = UINT64_MAX;
  started = false;
  clock_v = latch_v = data_v = -1;
  tap_attach(&tap);
  tap_attach(&notes);
  return true;
}

bool vcd_close(char* err, size_t errlen) {
  if (!outfile_is_open(file)) return true;
  tap_detach(&tap);
  tap_detach(&notes);
  // A last time stamp, so that the final levels are drawn with some width.
  if (!started) header();
  if (unit != UINT64_MAX) stamp((unit + 1) * substeps * ticks_per_substep);
  if (marks) level('s', 0, mark_v);
  flush_buf();
  return outfile_finish(file, err, errlen);
}
