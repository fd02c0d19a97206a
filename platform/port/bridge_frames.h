// SPDX-License-Identifier: MIT
// The bridge's frames as they come off the serial line (platform/port/bridge_protocol.h): the
// bytes up to each zero byte are one frame, decoded and checked before anything is taken from
// it.  A reader that starts in the middle of the stream drops what comes before the first zero
// byte, uncounted, unless it is a whole good frame (a board that has just started greets first);
// after that, every frame that is no valid encoding, too long or whose CRC does not match is
// dropped whole and counted as damaged.
#pragma once
#include <cstdint>

#include "platform/port/bridge_protocol.h"

struct bridge_frame {
  uint8_t type;
  uint8_t payload[bridge_max_body];
  unsigned len;  // of the payload, without type and CRC
};

struct bridge_reader {
  uint8_t bytes[bridge_max_frame];
  unsigned n = 0;
  bool in_step = false;   // a zero byte has been seen: what follows starts a frame
  bool too_long = false;  // the frame under way has outgrown every frame there is
  unsigned long damaged = 0;
};

// Takes one byte off the line.  true when it ended a good frame, which is then in f.
bool bridge_take(bridge_reader& r, uint8_t byte, bridge_frame& f);

// The sample frames' sequence numbers: how many samples went missing before one numbered seq,
// given the last one seen (-1: none yet, nothing missing).  Numbers wrap from 255 to 0.
unsigned bridge_missing(int last, uint8_t seq);
