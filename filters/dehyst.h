// SPDX-License-Identifier: MIT
// The hysteresis filter: the shown value stays still while the input stays within two steps of
// it, and otherwise trails the input by two steps.  Control code 0 restarts it.
#pragma once
#include "glove/glove_sample.h"

void dehyst(glove_sample* gs);

// For tests: the filter's state as at load.
void dehyst_reset();
