// SPDX-License-Identifier: MIT
// The wall clock and the sleeps, gathered so that a test can stand in for time itself: how the
// clock paces virtual time, and how a hardware wait ends, are its whole contract with them.
#pragma once
#include <cstdint>

struct clock_syscalls {
  uint64_t (*now)();  // the monotonic wall clock, in ns
  // Sleeps until wall time t, or until descriptor fd (-1: none) can be read.  true: t came.
  bool (*sleep_until)(uint64_t t, int fd);
};

// nullptr: back to the kernel's clock.
void clock_set_syscalls(const clock_syscalls* calls);
