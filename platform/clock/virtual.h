// SPDX-License-Identifier: MIT
// Virtual pacing, for virtual lines (the simulated glove): virtual time runs ahead of the wall
// clock while nothing can happen, and sleeps only up to the next moment that can matter.
#pragma once
#include <cstdint>

void virtual_restart();  // the unit changed: in step again from the next wait
void virtual_set_news(uint64_t (*news)());
void virtual_set_input(int (*fd)(), void (*take)());
// What ends a long sleep besides its time (platform/clock.h, clock_wake_source); null: none.
void virtual_set_wake(int (*fd)(), bool (*take)(), bool (*waiting)());
void virtual_reset();  // for tests: as at load

// A wait of n units from virtual time `from`, at unit_ns (0: as fast as it goes).  A long one
// runs the idle hook, and may sleep.
void virtual_wait(uint64_t from, uint32_t n, uint32_t unit_ns, bool long_wait);
