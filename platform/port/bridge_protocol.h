// SPDX-License-Identifier: MIT
// What the USB bridge board and the bridge port say to each other over the board's serial
// line, named once: the firmware (firmware/) speaks it, the bridge port (--port bridge:DEVICE)
// listens.  Both compilers take it: the PC's g++ and the board's avr-g++ (C++14, no C++
// library headers), so it holds plain constexpr constants and small inline functions only.
//
// The line: 8 data bits, no parity, one stop bit, at bridge_baud.  500000 is exact on the
// board's 16 MHz clock (double speed, divisor 3) and a standard rate on Linux (B500000).
//
// A frame, board to PC: its body is [type][payload...][crc high][crc low], the CRC-16/CCITT
// (polynomial 0x1021, initial value 0xFFFF, no reflection) of type and payload; the body is
// COBS-encoded, so that no byte of it is zero, and followed by one zero byte.  A reader that
// starts in the middle of the stream, or loses or corrupts bytes, drops everything up to the
// next zero byte and is in step again from there; a body whose CRC does not match is dropped
// whole, never taken for a sample.
//
// PC to board: single bytes.  bridge_ask_greeting makes the board send its greeting again.
#pragma once
#include <stdint.h>

constexpr unsigned long bridge_baud = 500000;
constexpr uint8_t bridge_protocol_version = 1;

// Frame types (the first byte of a body).
constexpr uint8_t bridge_greeting = 'G';  // payload: 'G' 'S' 'B' 'R', protocol version
constexpr uint8_t bridge_sample = 'S';    // payload: a sequence number, then the sample's six
                                          // bytes as the link received them
constexpr uint8_t bridge_link = 'L';      // payload: one of bridge_link_* below; the state
                                          // is sent when it changes and every
                                          // bridge_heartbeat_ms, the mode command once each time
constexpr uint8_t bridge_link_answering = 'A';     // a sample came, and polls have not gone quiet
constexpr uint8_t bridge_link_no_answer = 'N';     // no sample yet, or none for about a second of
                                                   // polls (125), or the mode command went out
constexpr uint8_t bridge_link_mode_command = 'M';  // the mode command just went out again
                                                   // (not the first, at start): an event, never
                                                   // a heartbeat's state
constexpr unsigned bridge_heartbeat_ms = 250;

constexpr uint8_t bridge_magic[4] = {'G', 'S', 'B', 'R'};
constexpr uint8_t bridge_ask_greeting = 'V';

// The longest body: a sample frame (type, sequence, six bytes, two CRC bytes).
constexpr unsigned bridge_max_body = 1 + 1 + 6 + 2;
// Its longest encoding: one COBS code byte more, and the zero byte that ends it.
constexpr unsigned bridge_max_frame = bridge_max_body + 2;

inline uint16_t bridge_crc16(const uint8_t* p, unsigned n) {
  uint16_t crc = 0xFFFF;
  for (unsigned i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ (static_cast<uint16_t>(p[i]) << 8));
    for (int b = 0; b < 8; ++b)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Encodes body[0..n) (n < 254) into out, which holds n + 2 bytes: the COBS bytes and the
// closing zero.  Returns the count written.
inline unsigned bridge_cobs_encode(const uint8_t* body, unsigned n, uint8_t* out) {
  unsigned code_at = 0, w = 1;
  uint8_t code = 1;
  for (unsigned i = 0; i < n; ++i) {
    if (body[i] == 0) {
      out[code_at] = code;
      code_at = w++;
      code = 1;
    } else {
      out[w++] = body[i];
      ++code;
    }
  }
  out[code_at] = code;
  out[w++] = 0;
  return w;
}

// Decodes the COBS bytes in[0..n) (without the closing zero) into out (at least n bytes).
// Returns the body's length, or -1 when the bytes are no valid encoding.
inline int bridge_cobs_decode(const uint8_t* in, unsigned n, uint8_t* out) {
  unsigned r = 0, w = 0;
  while (r < n) {
    uint8_t code = in[r++];
    if (code == 0 || r + code - 1 > n) return -1;
    for (uint8_t k = 1; k < code; ++k) {
      if (in[r] == 0) return -1;
      out[w++] = in[r++];
    }
    if (code < 0xFF && r < n) out[w++] = 0;
  }
  return static_cast<int>(w);
}
