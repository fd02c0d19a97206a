// SPDX-License-Identifier: MIT
// The main loop's steps, as driver/main.cpp runs them, and as the benchmarks run them too so
// that they measure the program's own loop.
#pragma once

#include "glove/glove_sample.h"

// One polling cycle: a poll after every wait of 8000 units until the header byte comes (true:
// the sample follows at once), or, after 502 polls without it, the mode command sent again
// (false).
bool poll_glove();

// A sample read: the readout line, both filters, its listeners, both views.
void show_sample(glove_sample* gs);
