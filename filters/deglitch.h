// SPDX-License-Identifier: MIT
// The glitch filter: a sudden jump holds x for two samples and y for one at the value last
// shown.  Control code 0 restarts it.
#pragma once
#include "glove/glove_sample.h"

void deglitch(glove_sample* gs);

// For tests: the filter's state as at load.
void deglitch_reset();
