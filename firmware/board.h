// SPDX-License-Identifier: MIT
// The board's own platform beneath the link: the port writes and the status read on PB0, PB1
// and PB2, the delay unit from timer 1, and what the long waits may do.
#pragma once
#include <stdint.h>

constexpr uint32_t board_ticks_per_unit = F_CPU / 1000000;  // one delay unit is 1 us

// The lines to their idle levels (clock high, latch low), the data line an input with its
// pull-up on, timer 1 counting the CPU clock.
void board_start();

// CPU clock ticks since board_start, modulo 2^32: read in the long waits, not kept by an
// interrupt.
uint32_t board_ticks();

// Run at the start of every long wait, with interrupts on; its time is taken out of the wait.
void board_set_idle(void (*idle)());

// Polls in a row that found no header: a long wait that follows a byte read is a poll that
// failed, unless a sample came in between (board_answered).
uint16_t board_failed_polls();
void board_answered();
