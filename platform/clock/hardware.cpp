// SPDX-License-Identifier: MIT
#include "platform/clock/hardware.h"

#include <sys/prctl.h>

#include <algorithm>

#include "platform/clock/idle.h"
#include "platform/clock/sys.h"
#include "platform/common/signals.h"
#include "platform/common/wallclock.h"

static bool on_hardware;

// On hardware a sleep must wake on time: the kernel's default timer slack lets it wake 50 us
// late, more than the whole margin that is spun.
void hardware_pacing(bool on) {
  on_hardware = on;
  if (on) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

// A sleep wakes late, and how late depends on how long it slept: a short one finds the processor
// still awake and wakes within microseconds; a long one lets it go idle (deeply, on a virtual
// machine) and wakes tens of microseconds later, now and then over a hundred.  So a long wait
// sleeps in two stages: its bulk ends bulk_ns before the wait does, and what is left is a short
// sleep that ends spin_ns before, the rest spun.  Both margins are measured, from short sleeps
// (50 us) and from long ones (1 ms): each is three times the 90th percentile of its sleeps' late
// wakes plus 20 us (the 90th percentile of a few dozen is steady where their maximum is a
// lottery; on a busy machine the 99th is up to three times it, and a virtual machine adds tens
// of microseconds to a wake now and then), the bulk's on top of the spin and at least
// bulk_min_ns.  The spin is kept within 20 us and 1 ms (beyond that, a loaded machine honours no
// precision anyway).
static constexpr uint64_t spin_default_ns = 200000;  // until measured: enough for most machines
static constexpr uint64_t spin_min_ns = 20000, spin_max_ns = 1000000;
static constexpr int short_sleeps = 40, long_sleeps = 20;
static constexpr uint64_t short_sleep_ns = 50000, long_sleep_ns = 1000000;
// A sleep shorter than this wakes nearly as promptly as a short one: no bulk stage.
static constexpr uint64_t two_stages_ns = 500000;
// On a busy machine a long sleep's late wakes have a tail of a hundred microseconds and more
// past their 90th percentile.  The short sleep after the bulk costs nothing to lengthen, so the
// bulk leaves it at least this much, as the fixed spin of before did: short enough still to
// wake promptly.
static constexpr uint64_t bulk_min_ns = 200000;
static uint64_t spin_ns = spin_default_ns, bulk_ns;  // bulk_ns 0: one stage
static bool spin_fixed;

// The measurement in progress, which may be spread over several long waits.
static uint64_t late_short[short_sleeps], late_long[long_sleeps];
static int taken = short_sleeps + long_sleeps;  // all: none in progress

// Sleeps that woke past where they should have, out of a window of sleeps: more than one in a
// hundred means the margins no longer fit this machine.
static constexpr int overshoot_window = 500, overshoot_limit = 5;
static int sleeps_seen, sleeps_late;

static uint64_t margin_of(uint64_t* late, int n) {
  std::sort(late, late + n);
  return 3 * late[n * 9 / 10] + 20000;
}

// Takes the measurement's sleeps until it is complete or the next would end later than
// `limit`; then sets the margins.
static void measure_until(uint64_t limit) {
  while (taken < short_sleeps + long_sleeps) {
    bool is_short = taken < short_sleeps;
    uint64_t t = clock_wall_ns() + (is_short ? short_sleep_ns : long_sleep_ns);
    if (t + spin_max_ns > limit) return;
    clock_sleep_until(t, -1);
    uint64_t woke = clock_wall_ns(), late = woke > t ? woke - t : 0;
    if (is_short) {
      late_short[taken] = late;
    } else {
      late_long[taken - short_sleeps] = late;
    }
    ++taken;
  }
  spin_ns = std::clamp(margin_of(late_short, short_sleeps), spin_min_ns, spin_max_ns);
  bulk_ns = spin_ns + std::clamp(margin_of(late_long, long_sleeps), bulk_min_ns, spin_max_ns);
  sleeps_seen = sleeps_late = 0;
}

void hardware_calibrate() {
  if (!on_hardware || spin_fixed) return;
  taken = 0;
  measure_until(UINT64_MAX);
}
uint64_t hardware_spin_ns() {
  return spin_ns;
}
void hardware_fix_spin(uint64_t ns) {
  spin_fixed = ns != 0;
  spin_ns = ns ? ns : spin_default_ns;
  bulk_ns = 0;
  taken = short_sleeps + long_sleeps;  // a measurement under way would undo it
  if (!ns) hardware_calibrate();
}

static void note_sleep(uint64_t woke, uint64_t should) {
  if (woke > should) ++sleeps_late;
  if (++sleeps_seen < overshoot_window) return;
  if (sleeps_late > overshoot_limit && !spin_fixed && taken == short_sleeps + long_sleeps)
    taken = 0;
  sleeps_seen = sleeps_late = 0;
}

void hardware_wait(uint64_t deadline, bool long_wait) {
  if (long_wait) {
    idle_run();
    signal_check();  // what the idle hook noted (a bound reached, a failure) ends the run now
    // A measurement under way takes what room the wait leaves before its margins.
    if (taken < short_sleeps + long_sleeps) measure_until(deadline - std::min(deadline, bulk_ns));
  }
  uint64_t now = clock_wall_ns();
  if (bulk_ns && deadline > now + bulk_ns + two_stages_ns) {
    clock_sleep_until(deadline - bulk_ns, -1);
    now = clock_wall_ns();
    note_sleep(now, deadline - spin_ns);
  }
  if (deadline > now + spin_ns) {
    clock_sleep_until(deadline - spin_ns, -1);
    note_sleep(clock_wall_ns(), deadline);
  }
  while (clock_wall_ns() < deadline) {
  }
}

void hardware_reset() {
  on_hardware = false;
  spin_ns = spin_default_ns;
  bulk_ns = 0;
  spin_fixed = false;
  taken = short_sleeps + long_sleeps;
  sleeps_seen = sleeps_late = 0;
}
