// SPDX-License-Identifier: MIT
#include "tests/doubles/fake_clock.h"

#include <algorithm>

#include "platform/clock/clock.h"
#include "platform/clock/sys.h"
#include "platform/common/wallclock.h"
#include "platform/terminal/keyboard.h"

// Replaces looks at the wall clock and sleeps with arithmetic on one shared state. Both move t on,
// and a sleep sets woke, which the next look clears. Installing the clock overwrites that whole
// state, records of sleeps included.
fake_clock fake_time;

uint64_t fake_now() {
  fake_clock& f = fake_time;
  if (!f.still_after_sleep || !f.woke) f.t += f.step;
  f.woke = false;
  return f.t;
}

static bool fake_sleep_until(uint64_t until, int fd) {
  fake_clock& f = fake_time;
  f.sleeps.push_back({f.t, until, clock_units()});
  if (fd >= 0 && fd == f.input_fd) {
    ++f.watched;
    if (f.next_arrival < f.arrivals.size() && f.arrivals[f.next_arrival] < until) {
      f.t = std::max(f.t, f.arrivals[f.next_arrival]);
      f.woke = true;
      return false;  // the input has data
    }
  }
  if (f.sleeps.size() == f.key_at_sleep) {
    uint8_t q = 'q';
    key_push(&q, 1);
  }
  // An entry is used up even when the sleep is early or for ever and ignores it; a sleep ended by
  // input uses none.
  uint64_t l = f.next_late < f.lates.size() ? f.lates[f.next_late++] : f.late;
  if (until == UINT64_MAX) {
    f.t += 1000000000;  // for ever, until something else ends it
  } else if (f.early) {
    f.t = std::max(f.t, until - 1000);
  } else {
    // A deadline already past still costs the lateness: t 500, until 300 and l 20 give 520.
    f.t = std::max(f.t, until) + l;
  }
  f.woke = true;
  return true;
}

static const wallclock_calls fake_wall = {fake_now};
static const clock_syscalls fake_sleeps = {fake_sleep_until};
static const clock_wake_source keys = {keyboard_fd, keyboard_take, keyboard_waiting};

void use_fake_clock(const fake_clock& start) {
  fake_time = start;
  wallclock_set(&fake_wall);
  clock_set_syscalls(&fake_sleeps);
  clock_set_wake(&keys);
}
