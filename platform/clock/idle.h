// SPDX-License-Identifier: MIT
// The clock's idle hook, shared by both pacings: the work the rest of the platform does inside
// long waits, and the wall time by which it asked to run again (platform/clock.h has the
// contract).
#pragma once
#include <cstdint>

void idle_set(void (*idle)());
void idle_wake_by(uint64_t wall_ns);
uint64_t idle_wake_ns();  // the earliest it asked for since it last ran; UINT64_MAX: none
void idle_run();
void idle_reset();  // for tests: as at load
