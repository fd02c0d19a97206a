// SPDX-License-Identifier: MIT
#include "platform/clock/virtual.h"

#include <algorithm>

#include "platform/clock/idle.h"
#include "platform/clock/news.h"
#include "platform/clock/sys.h"
#include "platform/common/signals.h"
#include "platform/common/wallclock.h"

// The simulated glove needs no precision, only the right rate: it sleeps only once it is this
// far ahead of the wall clock, so most waits cost nothing at all.
static constexpr uint64_t coarse_ns = 2000000;
static constexpr uint64_t resync_ns = 200000000;
// Ahead of the wall clock by no more than this even when nothing is due, so that a run whose
// glove is silent is still roughly in step wherever it ends.
static constexpr uint64_t max_lead_ns = 100000000;
static uint64_t (*news_fn)();

// Virtual time is kept in step with the wall clock from this origin.  It moves when the run
// falls far behind (a stopped process, a loaded machine, a sleep until a key), so that the
// simulated glove never races to catch up.
static uint64_t origin_ns;
static bool origin_set;

static int (*wake_fd)();
static bool (*wake_take)();
static bool (*wake_waiting)();

static int (*input_fd_fn)();
static void (*input_take_fn)();

void virtual_restart() {
  origin_set = false;
}
void virtual_set_news(uint64_t (*news)()) {
  news_fn = news;
}
void virtual_set_input(int (*fd)(), void (*take)()) {
  input_fd_fn = fd;
  input_take_fn = take;
}
void virtual_set_wake(int (*fd)(), bool (*take)(), bool (*waiting)()) {
  wake_fd = fd;
  wake_take = take;
  wake_waiting = waiting;
}

static bool key_waiting() {
  return wake_waiting && wake_waiting();
}
static int key_fd() {
  return wake_fd ? wake_fd() : -1;
}
static void key_take() {
  if (wake_take) wake_take();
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
    uint64_t now = clock_wall_ns();
    if (now >= t) return;
    bool key = key_waiting();
    if (key && t - now > key_ns) return;
    uint64_t wake_ns = idle_wake_ns();
    bool hook_first = t > coarse_ns && wake_ns < t - coarse_ns;
    uint64_t until = hook_first ? std::max(wake_ns, now) : t;
    bool watch = !key && t - now > key_ns;
    if (!clock_sleep_until(until, watch ? key_fd() : -1)) {
      key_take();
      continue;
    }
    if (hook_first) idle_run();
  }
}

// A port fed from a device (the bridge): while it has nothing to say until more input comes,
// virtual time keeps in step with the wall clock, within a report period, and a sleep that
// watches the input ends as soon as some comes, which is then taken.  At the other long waits the
// input is taken without a sleep.  A failure noted by the take (the device gone) ends the run here.
static void take_input() {
  if (!input_take_fn) return;
  input_take_fn();
  signal_check();
}
static bool awaiting_input() {
  return input_take_fn && news_fn && news_fn() == port_news_on_input;
}
// How far virtual time may be ahead of the wall clock before it sleeps for input: a little more
// than the glove's report period (16.7 ms at the default unit).
static constexpr uint64_t input_lead_ns = 20000000;
static void sleep_for_input(uint64_t t) {
  bool watched = false;  // the last sleep watched the input, and nothing came
  for (;;) {
    uint64_t now = clock_wall_ns();
    int fd = input_fd_fn ? input_fd_fn() : -1;
    if (now >= t || (key_waiting() && t - now > key_ns)) {
      if (!watched) take_input();  // what came meanwhile, with no sleep to say so
      return;
    }
    uint64_t wake_ns = idle_wake_ns();
    bool hook_first = wake_ns < t;
    if (!clock_sleep_until(hook_first ? std::max(wake_ns, now) : t, fd)) {
      take_input();
      if (!awaiting_input()) return;
      continue;
    }
    watched = fd >= 0;
    if (hook_first) idle_run();
  }
}

// The port says nothing will ever change (a scenario played to its end without a key): the
// screen stays as it is and the program sleeps until a key comes, whatever the unit, waking
// only when the idle hook asked to run (a window's frame, the status line) or for a signal.
static bool only_a_key() {
  return news_fn && wake_waiting && news_fn() == port_news_never;
}
static void sleep_until_key() {
  idle_run();
  while (!key_waiting()) {
    if (clock_sleep_until(idle_wake_ns(), key_fd())) {
      idle_run();
    } else {
      key_take();
      // The keys' source ended (a pipe closed): the idle hook hears of it at once, since that
      // may be all it waits for.
      if (key_fd() < 0) idle_run();
    }
    signal_check();  // a failure noted by the hook ends the run here
  }
}

void virtual_wait(uint64_t from, uint32_t n, uint32_t unit_ns, bool long_wait) {
  if (unit_ns && !origin_set) {
    origin_ns = clock_wall_ns() - from * unit_ns;
    origin_set = true;
  }
  if (!long_wait) return;
  if (!awaiting_input()) take_input();
  if (only_a_key()) {
    sleep_until_key();
    return;
  }
  if (unit_ns) {
    uint64_t units = from + n;
    uint64_t now = clock_wall_ns();
    uint64_t due = origin_ns + units * unit_ns;  // the wall time that virtual time has reached
    if (now > due + resync_ns) {
      origin_ns = now - units * unit_ns;
    } else if (awaiting_input()) {
      // Up to a report period ahead it runs on, so that a sleep (until in step again, or until
      // the input comes) covers the polls between two samples, once a sample.
      if (due > now + input_lead_ns) sleep_for_input(due);
    } else if (due > now + coarse_ns &&
               (!news_fn || due > now + max_lead_ns || units >= news_fn())) {
      sleep_paced(due);
    }
  } else if (awaiting_input()) {
    // As fast as it goes, but input comes only as fast as it comes: sleep until it does, and
    // look at the keyboard now and then.
    sleep_for_input(clock_wall_ns() + key_ns);
  }
  idle_run();
  signal_check();  // what the idle hook noted (a bound reached, a failure) ends the run now
}

void virtual_reset() {
  news_fn = nullptr;
  origin_ns = 0;
  origin_set = false;
  wake_fd = nullptr;
  wake_take = nullptr;
  wake_waiting = nullptr;
  input_fd_fn = nullptr;
  input_take_fn = nullptr;
}
