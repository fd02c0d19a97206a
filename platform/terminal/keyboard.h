// SPDX-License-Identifier: MIT
// The keyboard's sources: key codes queued by whichever are running (the terminal or a pipe on
// standard input, a scenario, a window), for the main loop's kbhit and getch (platform/keyboard.h).
#pragma once
#include <cstdint>

#include "platform/keyboard.h"

void key_push(const uint8_t* codes, int n);  // one key press delivering n codes

void keyboard_start(bool read_stdin);  // a terminal goes raw, without echo
void keyboard_stop();                  // restores the terminal; safe to call twice
void keyboard_resume();                // after a stop and continue: raw again, if in the foreground

// The keyboard as a wake source of the clock's sleeps (clock_wake_source, registered by the
// driver): where keys come from (-1: nowhere to watch), a look that takes what is there, and
// whether a key is waiting.
int keyboard_fd();
bool keyboard_take();
bool keyboard_waiting();

void keyboard_reset();  // for tests: the terminal restored, no keys, no source, as at load
