// SPDX-License-Identifier: MIT
// The strip chart: x and y traced across the screen, two pixel columns per sample.
#pragma once
#include "glove/glove_sample.h"

void drawp(const glove_sample* gs);

// For tests: the chart's state as at load.
void drawp_reset();
