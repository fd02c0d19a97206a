// SPDX-License-Identifier: MIT
// The main loop's steps, as driver/main.cpp runs them, and as the benchmarks run them too so
// that they measure the program's own loop.
#pragma once

#include "driver/poll.h"  // the polling cycle
#include "glove/glove_sample.h"

// A sample read: the readout line, both filters, its listeners, both views.
void show_sample(glove_sample* gs);
