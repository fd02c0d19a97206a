// SPDX-License-Identifier: MIT
#include "platform/wallclock.h"

#include <time.h>

static uint64_t kernel_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Never null: wallclock_set turns a null argument back into kernel_now, so clock_wall_ns can call
// it unchecked.
static uint64_t (*now_fn)() = kernel_now;

uint64_t clock_wall_ns() {
  return now_fn();
}

void wallclock_set(uint64_t (*now)()) {
  now_fn = now ? now : kernel_now;
}
