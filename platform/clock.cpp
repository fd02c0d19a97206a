// SPDX-License-Identifier: MIT
#include "platform/clock.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock_sys.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "platform/tap.h"
#include "platform/wallclock.h"

static uint32_t unit_ns = 1000;
static bool realtime;
static uint64_t units;
static void (*idle_hook)();

// ---- the wall clock and the sleeps ----

static timespec as_timespec(uint64_t ns) {
  return {time_t(ns / 1000000000u), long(ns % 1000000000u)};
}

// A signal cuts a sleep short; it is acted on there, and the sleep goes on.
static bool real_sleep_until(uint64_t t, int fd) {
  for (;;) {
    if (fd < 0) {
      timespec ts = as_timespec(t);
      if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == 0) return true;
      signal_check();
      continue;
    }
    uint64_t now = clock_wall_ns();
    if (now >= t) return true;
    timespec rel = as_timespec(t - now);
    pollfd p{fd, POLLIN, 0};
    int r = ppoll(&p, 1, &rel, nullptr);
    if (r > 0) return false;
    if (r < 0 && errno == EINTR) signal_check();
    if (r < 0 && errno != EINTR) fd = -1;  // nothing to watch after all: sleep plainly
  }
}

static const clock_syscalls real = {clock_wall_ns, real_sleep_until};
static const clock_syscalls* sys = &real;

// The stand-in's clock is everyone's wall clock.
void clock_set_syscalls(const clock_syscalls* calls) {
  sys = calls ? calls : &real;
  wallclock_set(calls ? calls->now : nullptr);
}

// ---- settings ----

// Virtual time is kept in step with the wall clock from this origin.  It moves when the run
// falls far behind (a stopped process, a loaded machine), so that the simulated glove never
// races to catch up.
static uint64_t origin_ns;
static bool origin_set;

void clock_set_unit_ns(uint32_t ns) {
  unit_ns = ns;
  origin_set = false;
}
uint32_t clock_unit_ns() {
  return unit_ns;
}
// On hardware a sleep must wake on time: the kernel's default timer slack lets it wake 50 us
// late, more than the whole margin that is spun.
void clock_set_realtime(bool hardware) {
  realtime = hardware;
  if (hardware) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}
uint64_t clock_units() {
  return units;
}

// ---- the idle hook ----

static uint64_t wake_ns = UINT64_MAX;  // the earliest the hook asked to run again

void clock_set_idle(void (*idle)()) {
  idle_hook = idle;
}
void clock_wake_by(uint64_t wall_ns) {
  wake_ns = std::min(wake_ns, wall_ns);
}
static void run_idle() {
  wake_ns = UINT64_MAX;
  if (idle_hook) idle_hook();
}

// ---- hardware: sleep the bulk, then a short sleep, then spin ----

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
    uint64_t t = sys->now() + (is_short ? short_sleep_ns : long_sleep_ns);
    if (t + spin_max_ns > limit) return;
    sys->sleep_until(t, -1);
    uint64_t woke = sys->now(), late = woke > t ? woke - t : 0;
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

void clock_calibrate() {
  if (!realtime || spin_fixed) return;
  taken = 0;
  measure_until(UINT64_MAX);
}
uint64_t clock_spin_ns() {
  return spin_ns;
}
void clock_fix_spin(uint64_t ns) {
  spin_fixed = ns != 0;
  spin_ns = ns ? ns : spin_default_ns;
  bulk_ns = 0;
  taken = short_sleeps + long_sleeps;  // a measurement under way would undo it
  if (!ns) clock_calibrate();
}

static void note_sleep(uint64_t woke, uint64_t should) {
  if (woke > should) ++sleeps_late;
  if (++sleeps_seen < overshoot_window) return;
  if (sleeps_late > overshoot_limit && !spin_fixed && taken == short_sleeps + long_sleeps)
    taken = 0;
  sleeps_seen = sleeps_late = 0;
}

static void wait_hardware(uint64_t start, uint32_t n) {
  uint64_t deadline = start + uint64_t(n) * unit_ns;
  if (n >= clock_long_wait) {
    run_idle();
    // A measurement under way takes what room the wait leaves before its margins.
    if (taken < short_sleeps + long_sleeps) measure_until(deadline - std::min(deadline, bulk_ns));
  }
  uint64_t now = sys->now();
  if (bulk_ns && deadline > now + bulk_ns + two_stages_ns) {
    sys->sleep_until(deadline - bulk_ns, -1);
    now = sys->now();
    note_sleep(now, deadline - spin_ns);
  }
  if (deadline > now + spin_ns) {
    sys->sleep_until(deadline - spin_ns, -1);
    note_sleep(sys->now(), deadline);
  }
  while (sys->now() < deadline) {
  }
}

// ---- the simulated glove: virtual time, run ahead up to the next moment that can matter ----

// The simulated glove needs no precision, only the right rate: it sleeps only once it is this
// far ahead of the wall clock, so most waits cost nothing at all.
static constexpr uint64_t coarse_ns = 2000000;
static constexpr uint64_t resync_ns = 200000000;
// Ahead of the wall clock by no more than this even when nothing is due, so that a run whose
// glove is silent is still roughly in step wherever it ends.
static constexpr uint64_t max_lead_ns = 100000000;
static uint64_t (*news_fn)();

void clock_set_news(uint64_t (*news)()) {
  news_fn = news;
}

// A sleep with more than this left watches for keys, and a key ends it, since the program's
// next look at the keyboard is then all that can matter.  A shorter one (the one before a
// report) runs out unwatched, which costs less, and keeps a run ended by a key paced to its end:
// the key is seen at the look after it.
static constexpr uint64_t key_ns = 20000000;

// Until wall time t.  The hook runs when it asked to, unless that is within a coarse step of t
// (then t will do).
static void sleep_paced(uint64_t t) {
  for (;;) {
    uint64_t now = sys->now();
    if (now >= t) return;
    bool key = keyboard_waiting();
    if (key && t - now > key_ns) return;
    bool hook_first = t > coarse_ns && wake_ns < t - coarse_ns;
    uint64_t until = hook_first ? std::max(wake_ns, now) : t;
    bool watch = !key && t - now > key_ns;
    if (!sys->sleep_until(until, watch ? keyboard_fd() : -1)) {
      keyboard_take();
      continue;
    }
    if (hook_first) run_idle();
  }
}

static void wait_virtual() {
  uint64_t now = sys->now();
  uint64_t due = origin_ns + units * unit_ns;  // the wall time that virtual time has reached
  if (now > due + resync_ns) {
    origin_ns = now - units * unit_ns;
  } else if (due > now + coarse_ns && (!news_fn || due > now + max_lead_ns || units >= news_fn())) {
    sleep_paced(due);
  }
  run_idle();
}

void clock_wait(uint32_t n) {
  if (call_taps) tap_call({call::fdelay, {int32_t(n)}, nullptr, 0});
  signal_check();
  if (unit_ns == 0) {
    units += n;
    if (n >= clock_long_wait) run_idle();
    return;
  }
  if (realtime) {
    uint64_t start = sys->now();
    units += n;
    wait_hardware(start, n);
    return;
  }
  if (!origin_set) {
    origin_ns = sys->now() - units * unit_ns;
    origin_set = true;
  }
  units += n;
  if (n >= clock_long_wait) wait_virtual();
}
