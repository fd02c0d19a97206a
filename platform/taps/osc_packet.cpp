// SPDX-License-Identifier: MIT
#include "platform/taps/osc_packet.h"

#include <arpa/inet.h>
#include <lo/lo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/taps/stream.h"

namespace {

// Every argument is 4 bytes, so a message's arguments are its last 4 * count bytes.
constexpr int sample_args = 9;  // x y z byte3 byte4 code, n, seconds, microseconds
constexpr int hand_args = 6;    // x y z as floats, n, seconds, microseconds
constexpr int link_args = 3;    // 1 or 0, seconds, microseconds

// Zeros stand in for the arguments, so liblo lays out the address, type tags and padding once and
// osc_event_put overwrites only the argument bytes at the end. The length is checked before
// serialising because lo_message_serialise is not told how much room out has.
bool make(uint8_t* out, uint16_t& len, const char* prefix, const char* name, const char* types) {
  char path[96];
  snprintf(path, sizeof path, "%s/%s", prefix, name);
  lo_message m = lo_message_new();
  if (!m) return false;
  for (const char* t = types; *t; ++t) {
    if (*t == 'i') lo_message_add_int32(m, 0);
    if (*t == 'f') lo_message_add_float(m, 0);
  }
  size_t n = lo_message_length(m, path);
  bool ok = n <= 128 && lo_message_serialise(m, path, out, &n);
  lo_message_free(m);
  len = uint16_t(n);
  return ok;
}

// OSC numbers are big-endian; memcpy lets the target have any alignment.
void put32(uint8_t* at, uint32_t v) {
  v = htonl(v);
  memcpy(at, &v, 4);
}

uint32_t float_bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// A bundle element: its size, then the message.
uint8_t* element(uint8_t* out, const uint8_t* msg, uint16_t len) {
  put32(out, len);
  memcpy(out + 4, msg, len);
  return out + 4;
}

}  // namespace

bool osc_messages_make(osc_messages& m, const char* prefix) {
  m = osc_messages{};
  if (!make(m.sample, m.sample_len, prefix, "sample", "iiiiiiiii") ||
      !make(m.hand, m.hand_len, prefix, "hand", "fffiii") ||
      !make(m.link, m.link_len, prefix, "link", "iii"))
    return false;
  // A bundle with no messages serialises to its header alone, which is kept for reuse.
  lo_bundle b = lo_bundle_new(LO_TT_IMMEDIATE);
  if (!b) return false;
  size_t n = 0;
  void* head = lo_bundle_serialise(b, nullptr, &n);
  lo_bundle_free(b);
  bool ok = head && n == osc_bundle_head;
  if (ok) memcpy(m.head, head, n);
  // Given a null buffer, liblo allocates one with malloc, which is the caller's to free.
  free(head);
  return ok;
}

// Writes bundle elements without the bundle header and returns their length: one element for a
// link event, otherwise sample and then hand. The caller provides the room.
size_t osc_event_put(const osc_messages& m, const osc_event& e, uint32_t unit_ns, uint8_t* out) {
  uint32_t sec, usec;
  stream_time(e.unit, unit_ns, sec, usec);
  if (e.kind == osc_kind::link) {
    uint8_t* msg = element(out, m.link, m.link_len);
    uint8_t* arg = msg + m.link_len - 4 * link_args;
    put32(arg, e.bytes[0]);
    put32(arg + 4, sec);
    put32(arg + 8, usec);
    return 4u + m.link_len;
  }
  uint8_t* msg = element(out, m.sample, m.sample_len);
  uint8_t* arg = msg + m.sample_len - 4 * sample_args;
  // The position bytes are signed: 0x9c is sent as -100, while the next three go out as 0 to 255.
  for (int i = 0; i < 3; ++i) put32(arg + 4 * i, uint32_t(int32_t(int8_t(e.bytes[i]))));
  for (int i = 3; i < 6; ++i) put32(arg + 4 * i, e.bytes[i]);
  put32(arg + 24, e.n);
  put32(arg + 28, sec);
  put32(arg + 32, usec);
  // The second element's size word follows directly on the first message.
  msg = element(msg + m.sample_len, m.hand, m.hand_len);
  arg = msg + m.hand_len - 4 * hand_args;
  for (int i = 0; i < 3; ++i) put32(arg + 4 * i, float_bits(stream_hand(e.bytes[i])));
  put32(arg + 12, e.n);
  put32(arg + 16, sec);
  put32(arg + 20, usec);
  // The 8 is the two elements' size words.
  return 8u + m.sample_len + m.hand_len;
}
