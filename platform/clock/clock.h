// SPDX-License-Identifier: MIT
// The clock's other half, for the driver that sets it up and for whatever keeps time by it: the
// unit's length, the count of units waited (the program's virtual time), the idle hook of the
// long waits, and what may end a sleep early.  The link itself only waits (platform/clock.h).
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "platform/clock/news.h"

// 0: never wait, virtual time only; but a run that only a key can change still sleeps until one
// (clock_set_wake).
void clock_set_unit_ns(uint32_t ns);
uint32_t clock_unit_ns();
void clock_set_realtime(bool hardware);  // hardware waits must last at least their length

uint64_t clock_units();  // units waited since start

void clock_set_idle(void (*idle)());
// From the idle hook: run me again by this wall time, even if virtual time has no reason to
// sleep that short.  Asked anew at every run of the hook.
void clock_wake_by(uint64_t wall_ns);

// Virtual time on the simulated glove runs ahead of the wall clock while nothing can happen,
// and sleeps only up to the next moment that can matter.  news: the unit at which the port may
// next say something new, or port_news_on_write, port_news_never or port_news_on_input (above);
// null: at any moment.  Set by the port as it opens.
void clock_set_news(uint64_t (*news)());
// A port fed from a device: its descriptor, which a sleep watches while the port's news is
// port_news_on_input, and what takes its input, at every long wait (null: none).
void clock_set_input(int (*fd)(), void (*take)());

// What ends a long sleep early: a key, since the program's next look at the keyboard is then
// all that can matter.  The clock names no input; the driver registers one.  Once the port
// says nothing but a key can happen (port_news_never), a long wait sleeps until one comes.
struct clock_wake_source {
  int (*fd)();        // a descriptor to watch in a sleep, or -1: nothing to watch
  bool (*take)();     // the descriptor is readable: take what is there
  bool (*waiting)();  // a key is waiting
};
void clock_set_wake(const clock_wake_source* source);  // null: none

// Hardware waits sleep the bulk and spin the end.  How much to spin is measured: a few dozen
// short sleeps show how late this machine wakes.  Called at start on a hardware port, and done
// again inside long waits when sleeps begin to wake past their waits' ends.
void clock_calibrate();
uint64_t clock_spin_ns();          // the spin margin in use
void clock_fix_spin(uint64_t ns);  // a fixed margin, for comparisons; 0: measured again

// For tests: the clock as at load (no units counted, the unit 1000 ns, virtual pacing, no idle
// hook, the kernel's sleeps), whatever a test before set.
void clock_reset();
