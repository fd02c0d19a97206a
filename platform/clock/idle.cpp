// SPDX-License-Identifier: MIT
#include "platform/clock/idle.h"

#include <algorithm>

// Holds one hook and the earliest wake time asked for; idle_run clears that time before the call,
// since clearing it afterwards would lose the hook's own request.
static void (*hook)();
static uint64_t wake_ns = UINT64_MAX;

void idle_set(void (*idle)()) {
  hook = idle;
}
void idle_wake_by(uint64_t wall_ns) {
  wake_ns = std::min(wake_ns, wall_ns);
}
uint64_t idle_wake_ns() {
  return wake_ns;
}
// Asked anew at every run.
void idle_run() {
  wake_ns = UINT64_MAX;
  if (hook) hook();
}

void idle_reset() {
  hook = nullptr;
  wake_ns = UINT64_MAX;
}
