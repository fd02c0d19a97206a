// SPDX-License-Identifier: MIT
// The sample as the screen shows it: the main loop tells the platform of each sample once both
// filters have run, before it is drawn.  Outputs that want the values a user sees (a joystick,
// a page in a browser) listen here rather than decode the link or the drawing calls; the
// decoder (platform/taps/decoder.h) has the raw bytes of the same sample.  Telling is no call
// across the platform boundary: the trace does not show it, and it comes between samples,
// never inside a byte read.
#pragma once
#include <cstdint>

struct shown_listener {
  // bytes: x and y filtered, then z, byte 3, byte 4 and the control code as received.
  void (*shown)(const uint8_t* bytes);
  shown_listener* next;  // the platform's; leave it alone
};

void sample_shown(const uint8_t* bytes);  // the main loop, after the filters
void shown_listen(shown_listener* l);
void shown_unlisten(shown_listener* l);
void shown_reset();  // for tests: no listeners, as at load
