// SPDX-License-Identifier: MIT
#include "outputs/osc/osc_packet.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "outputs/stream.h"

namespace {

// Every argument is 4 bytes, so a message's arguments are its last 4 * count bytes.
constexpr int sample_args = 9;  // x y z byte3 byte4 code, n, seconds, microseconds
constexpr int hand_args = 6;    // x y z as floats, n, seconds, microseconds
constexpr int link_args = 3;    // 1 or 0, seconds, microseconds

// A string as OSC has it: its bytes, then one to four zeros, to a multiple of four.
size_t padded(const char* text) {
  return (strlen(text) + 4) & ~size_t(3);
}

// A message's template: PREFIX/NAME, its type tags, and one zero argument of 4 bytes a tag;
// false where it would not fit its 128 bytes.
bool make(uint8_t* out, uint16_t& len, const char* prefix, const char* name, const char* types) {
  char path[96], tags[16];
  int n = snprintf(path, sizeof path, "%s/%s", prefix, name);
  if (n < 0 || size_t(n) >= sizeof path) return false;
  snprintf(tags, sizeof tags, ",%s", types);
  size_t path_len = padded(path), tags_len = padded(tags);
  size_t total = path_len + tags_len + 4 * strlen(types);
  if (total > 128) return false;
  memset(out, 0, total);
  memcpy(out, path, strlen(path));
  memcpy(out + path_len, tags, strlen(tags));
  len = uint16_t(total);
  return true;
}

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
  // "#bundle", then the time tag "immediately": 0 seconds and 1 fraction.
  static const uint8_t head[osc_bundle_head] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0,
                                                0,   0,   0,   0,   0,   0,   0,   1};
  memcpy(m.head, head, sizeof head);
  return true;
}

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
  for (int i = 0; i < 3; ++i) put32(arg + 4 * i, uint32_t(int32_t(int8_t(e.bytes[i]))));
  for (int i = 3; i < 6; ++i) put32(arg + 4 * i, e.bytes[i]);
  put32(arg + 24, e.n);
  put32(arg + 28, sec);
  put32(arg + 32, usec);
  msg = element(msg + m.sample_len, m.hand, m.hand_len);
  arg = msg + m.hand_len - 4 * hand_args;
  for (int i = 0; i < 3; ++i) put32(arg + 4 * i, float_bits(stream_hand(e.bytes[i])));
  put32(arg + 12, e.n);
  put32(arg + 16, sec);
  put32(arg + 20, usec);
  return 8u + m.sample_len + m.hand_len;
}
