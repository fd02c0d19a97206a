// SPDX-License-Identifier: MIT
#include "platform/port/bridge_frames.h"

bool bridge_take(bridge_reader& r, uint8_t byte, bridge_frame& f) {
  if (byte != 0) {
    if (r.n == sizeof r.bytes) {
      r.too_long = true;
    } else {
      r.bytes[r.n++] = byte;
    }
    return false;
  }
  // A zero byte ends the frame under way.
  bool first = !r.in_step;
  unsigned n = r.n;
  bool too_long = r.too_long;
  r.in_step = true;
  r.n = 0;
  r.too_long = false;
  if (n == 0 && !too_long) return false;  // nothing between two zero bytes
  uint8_t body[bridge_max_frame];
  int len = too_long ? -1 : bridge_cobs_decode(r.bytes, n, body);
  // Type and CRC at least; and no frame is longer than the longest there is.
  bool good = len >= 3 && unsigned(len) <= bridge_max_body;
  unsigned m = good ? unsigned(len) - 2 : 0;
  if (good) {
    uint16_t crc = bridge_crc16(body, m);
    good = body[m] == uint8_t(crc >> 8) && body[m + 1] == uint8_t(crc & 0xFF);
  }
  if (!good) {
    if (!first) ++r.damaged;  // the first may be the end of a frame begun before the reader
    return false;
  }
  f.type = body[0];
  f.len = m - 1;
  for (unsigned i = 0; i < f.len; ++i) f.payload[i] = body[1 + i];
  return true;
}

unsigned bridge_missing(int last, uint8_t seq) {
  if (last < 0) return 0;
  return uint8_t(seq - uint8_t(last) - 1);
}
