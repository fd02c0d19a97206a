// SPDX-License-Identifier: MIT
// The position box: a square whose centre follows x and y and whose size follows z.
#pragma once
#include "glove/glove_sample.h"

void drawthing(const glove_sample* gs);

// For tests: the box's state as at load.
void drawthing_reset();
