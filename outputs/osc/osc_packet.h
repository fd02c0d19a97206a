// SPDX-License-Identifier: MIT
// The stream's packets: the messages they hold, made once for a receiver's prefix and
// then filled in place for each event, so that a sample costs a copy and a few stores rather
// than an allocation; and a bundle of them as it goes to a receiver.
#pragma once
#include <cstddef>
#include <cstdint>

enum class osc_kind : uint8_t { sample, link };

struct osc_event {
  osc_kind kind;
  uint8_t bytes[6];  // a sample's bytes as read; a change of the link: bytes[0] is 1 or 0
  uint32_t n;        // a sample's number since the start, from 1
  uint64_t unit;     // the delay unit of the sample's header, or of the mode command
};

inline constexpr size_t osc_bundle_head = 16;  // "#bundle" and the time tag "immediately"
inline constexpr size_t osc_event_max = 256;   // the most one event adds to a bundle

struct osc_messages {
  uint8_t head[osc_bundle_head];
  uint8_t sample[128], hand[128], link[128];
  uint16_t sample_len, hand_len, link_len;
};

// false: a message would not fit its 128 bytes (a prefix too long).
bool osc_messages_make(osc_messages& m, const char* prefix);

// Writes the event's bundle elements to out (a sample: PREFIX/sample, then PREFIX/hand; a
// change of the link: PREFIX/link), each with its time in seconds and microseconds since the
// start; returns the bytes written, at most osc_event_max.
size_t osc_event_put(const osc_messages& m, const osc_event& e, uint32_t unit_ns, uint8_t* out);

// One bundle, ready to go to a receiver.
struct osc_packet {
  const uint8_t* data;
  uint32_t len;
  uint32_t samples;  // the samples that are lost with it: what a drop count counts
};
