// SPDX-License-Identifier: MIT
#include "platform/common/wallclock.h"

#include <time.h>

// Sends each time reading through a swappable table, the kernel's by default.
static uint64_t kernel_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

static const wallclock_calls kernel = {kernel_now};
static const wallclock_calls* calls = &kernel;

uint64_t clock_wall_ns() {
  return calls->now();
}

// Kept by pointer, so the table must outlive its use.
void wallclock_set(const wallclock_calls* c) {
  calls = c ? c : &kernel;
}
