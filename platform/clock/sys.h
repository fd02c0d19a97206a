// SPDX-License-Identifier: MIT
// The clock's sleeps, gathered so that a test can stand in for them: how the clock paces
// virtual time, and how a hardware wait ends, are its whole contract with them and with the
// wall clock (platform/common/wallclock.h, which has a stand-in of its own).
#pragma once
#include <cstdint>

struct clock_syscalls {
  // Sleeps until wall time t, or until descriptor fd (-1: none) can be read.  true: t came.
  bool (*sleep_until)(uint64_t t, int fd);
};

// nullptr: back to the kernel's sleeps.
void clock_set_syscalls(const clock_syscalls* calls);

// The pacings' one way to sleep, through the table.  A signal that cuts the kernel's sleep
// short is acted on there, and the sleep goes on.
bool clock_sleep_until(uint64_t t, int fd);
