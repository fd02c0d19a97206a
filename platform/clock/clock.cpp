// SPDX-License-Identifier: MIT
// The clock counts the units and hands each wait to its pacing: hardware pacing on real lines
// (platform/clock/hardware.cpp), virtual pacing otherwise (platform/clock/virtual.cpp).
#include "platform/clock/clock.h"

#include "platform/clock/hardware.h"
#include "platform/clock/idle.h"
#include "platform/clock/sys.h"
#include "platform/clock/virtual.h"
#include "platform/common/signals.h"
#include "platform/common/wallclock.h"
#include "platform/events/tap.h"

// Counts the units waited and hands each wait to hardware or virtual pacing; most setters only
// pass their value on to the module that keeps it. The count grows before the handover, so an idle
// hook run inside a long wait already sees that wait's units.
static uint32_t unit_ns = 1000;
static bool realtime;
static uint64_t units;

void clock_set_unit_ns(uint32_t ns) {
  unit_ns = ns;
  // Virtual pacing's origin was worked out with the old unit. Kept, it would make time jump:
  // 1000000 units counted at 1000 ns are 1 s, but at 2000 ns they would read as 2 s.
  virtual_restart();
}
uint32_t clock_unit_ns() {
  return unit_ns;
}
void clock_set_realtime(bool hardware) {
  realtime = hardware;
  hardware_pacing(hardware);
}
uint64_t clock_units() {
  return units;
}

void clock_set_idle(void (*idle)()) {
  idle_set(idle);
}
void clock_wake_by(uint64_t wall_ns) {
  idle_wake_by(wall_ns);
}
void clock_set_news(uint64_t (*news)()) {
  virtual_set_news(news);
}
void clock_set_input(int (*fd)(), void (*take)()) {
  virtual_set_input(fd, take);
}
void clock_set_wake(const clock_wake_source* source) {
  if (source) {
    virtual_set_wake(source->fd, source->take, source->waiting);
  } else {
    virtual_set_wake(nullptr, nullptr, nullptr);
  }
}

void clock_calibrate() {
  hardware_calibrate();
}
uint64_t clock_spin_ns() {
  return hardware_spin_ns();
}
void clock_fix_spin(uint64_t ns) {
  hardware_fix_spin(ns);
}

void clock_wait(uint32_t n) {
  if (call_taps) tap_call({call::fdelay, {int32_t(n)}, nullptr, 0});
  signal_check();
  bool long_wait = n >= clock_long_wait;
  uint64_t from = units;
  // With a unit of 0 there is no length to hold, so even a realtime clock takes the virtual path.
  if (realtime && unit_ns) {
    uint64_t start = clock_wall_ns();
    units += n;
    // Widened before the multiplication: 5000000 units of 1000 ns are 5000000000 ns, more than 32
    // bits hold.
    hardware_wait(start + uint64_t(n) * unit_ns, long_wait);
    return;
  }
  units += n;
  virtual_wait(from, n, unit_ns, long_wait);
}

void clock_reset() {
  unit_ns = 1000;
  realtime = false;
  units = 0;
  hardware_reset();
  virtual_reset();
  idle_reset();
  clock_set_syscalls(nullptr);
}
