// SPDX-License-Identifier: MIT
// Who hears of each sample as the screen shows it (platform/shown.h's sample_shown).  Outputs
// that want the values a user sees (a joystick, a page in a browser) listen here rather than
// decode the link or the drawing calls; the decoder (platform/events/decoder.h) has the raw
// bytes of the same sample.
#pragma once
#include <cstdint>

#include "platform/shown.h"

struct shown_listener {
  // bytes: x and y filtered, then z, byte 3, byte 4 and the control code as received.
  void (*shown)(const uint8_t* bytes);
  shown_listener* next;  // the platform's; leave it alone
};

void shown_listen(shown_listener* l);
void shown_unlisten(shown_listener* l);
void shown_reset();  // for tests: no listeners, as at load
