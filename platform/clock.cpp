#include "platform/clock.h"

#include <sys/prctl.h>
#include <time.h>

#include "platform/signals.h"
#include "platform/tap.h"

static uint32_t unit_ns = 1000;
static bool realtime;
static uint64_t units;
static void (*idle_hook)();

// Virtual time is kept in step with the wall clock from this origin.  It moves when the run
// falls far behind (a stopped process, a loaded machine), so that the simulated glove never
// races to catch up.
static uint64_t origin_ns;
static bool origin_set;

// A sleep wakes up late by tens of microseconds, now and then by over a hundred on a busy or
// virtual machine; the last stretch of a hardware wait is spun.
static constexpr uint64_t spin_ns = 200000;
// The simulated glove needs no precision, only the right rate: it sleeps only once it is this
// far ahead of the wall clock, so most waits cost nothing at all.
static constexpr uint64_t coarse_ns = 2000000;
static constexpr uint64_t resync_ns = 200000000;

uint64_t clock_wall_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

static void sleep_until(uint64_t t) {
  timespec ts{time_t(t / 1000000000u), long(t % 1000000000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    signal_check();
  }
}

void clock_set_unit_ns(uint32_t ns) {
  unit_ns = ns;
}
uint32_t clock_unit_ns() {
  return unit_ns;
}
// On hardware a sleep must wake on time: the kernel's default timer slack lets it wake 50 us
// late, nearly half the margin that is spun.
void clock_set_realtime(bool hardware) {
  realtime = hardware;
  if (hardware) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}
void clock_set_idle(void (*idle)()) {
  idle_hook = idle;
}
uint64_t clock_units() {
  return units;
}

static void wait_hardware(uint64_t start, uint32_t n) {
  uint64_t deadline = start + uint64_t(n) * unit_ns;
  if (n >= clock_long_wait && idle_hook) idle_hook();
  uint64_t now = clock_wall_ns();
  if (deadline > now + spin_ns) sleep_until(deadline - spin_ns);
  while (clock_wall_ns() < deadline) {
  }
}

static void wait_virtual() {
  if (idle_hook) idle_hook();
  uint64_t now = clock_wall_ns();
  if (!origin_set) {
    origin_ns = now - units * unit_ns;
    origin_set = true;
  }
  uint64_t target = origin_ns + units * unit_ns;
  if (target > now + coarse_ns) {
    sleep_until(target);
  } else if (now > target + resync_ns) {
    origin_ns = now - units * unit_ns;
  }
}

void clock_wait(uint32_t n) {
  if (call_taps) tap_call({call::fdelay, {int32_t(n)}, nullptr, 0});
  signal_check();
  uint64_t start = (realtime && unit_ns) ? clock_wall_ns() : 0;
  units += n;
  if (unit_ns == 0) {
    if (n >= clock_long_wait && idle_hook) idle_hook();
    return;
  }
  if (realtime) {
    wait_hardware(start, n);
  } else if (n >= clock_long_wait) {
    wait_virtual();
  }
}
