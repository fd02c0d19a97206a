// SPDX-License-Identifier: MIT
#include "platform/clock/sys.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/common/signals.h"
#include "platform/common/wallclock.h"

// Sleeps through a replaceable table of calls, the kernel's by default. Without a descriptor the
// sleep is to an absolute time, so one cut short resumes towards the same end.
static timespec as_timespec(uint64_t ns) {
  return {time_t(ns / 1000000000u), long(ns % 1000000000u)};
}

static bool kernel_sleep_until(uint64_t t, int fd) {
  for (;;) {
    if (fd < 0) {
      timespec ts = as_timespec(t);
      if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == 0) return true;
      signal_check();
      continue;
    }
    // ppoll takes a relative time, so what is left is worked out anew on each turn; a timeout also
    // comes back here, and the clock decides.
    uint64_t now = clock_wall_ns();
    if (now >= t) return true;
    timespec rel = as_timespec(t - now);
    pollfd p{fd, POLLIN, 0};
    int r = ppoll(&p, 1, &rel, nullptr);
    // A hang-up or error on the descriptor counts here too, not just input.
    if (r > 0) return false;
    if (r < 0 && errno == EINTR) signal_check();
    if (r < 0 && errno != EINTR) fd = -1;  // nothing to watch after all: sleep plainly
  }
}

static const clock_syscalls kernel = {kernel_sleep_until};
static const clock_syscalls* sys = &kernel;

void clock_set_syscalls(const clock_syscalls* calls) {
  sys = calls ? calls : &kernel;
}

bool clock_sleep_until(uint64_t t, int fd) {
  return sys->sleep_until(t, fd);
}
