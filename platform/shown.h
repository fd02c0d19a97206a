// SPDX-License-Identifier: MIT
// The sample as the screen shows it: the main loop tells the platform of each sample once both
// filters have run, before it is drawn.  Who listens is platform/events/shown.h's.  Telling is
// no call across the platform boundary: the trace does not show it, and it comes between
// samples, never inside a byte read.
#pragma once
#include <cstdint>

// bytes: x and y filtered, then z, byte 3, byte 4 and the control code as received.
void sample_shown(const uint8_t* bytes);
