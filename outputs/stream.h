// SPDX-License-Identifier: MIT
// What every stream says the same way (the OSC stream, the WebSocket stream and the readout's
// lines): a glove's position as a control value, a delay unit as a time, and when the link is
// up.  The definitions live here so that each stream includes them, and none another's packets.
#pragma once
#include <cstdint>

// A position -128..127 as a control value -1..1 with 0 at the centre (-128 stops at -1) ...
inline float stream_hand(uint8_t b) {
  float v = float(int8_t(b)) / 127.0f;
  return v < -1.0f ? -1.0f : v;
}
// ... and a delay unit as seconds and microseconds since the start; at --unit-ns 0 a unit still
// stands for its usual microsecond: the time the run describes.
inline void stream_time(uint64_t unit, uint32_t unit_ns, uint32_t& sec, uint32_t& usec) {
  uint64_t ns = unit * (unit_ns ? unit_ns : 1000);
  sec = uint32_t(ns / 1000000000u);
  usec = uint32_t(ns % 1000000000u / 1000u);
}
// ... and the link's state: up at the first sample when the glove starts answering, down when
// a mode command begins after it answered (the glove stopped answering and is told again).
// Each returns true when the state changes.
struct stream_link {
  bool answering = false;
};
inline bool stream_link_sample(stream_link& l) {
  if (l.answering) return false;
  return l.answering = true;
}
inline bool stream_link_command(stream_link& l) {
  if (!l.answering) return false;
  l.answering = false;
  return true;
}
