// SPDX-License-Identifier: MIT
// What the served page and stream carry, apart from the serving: the samples and the link's
// state as a ring of events that every stream client reads at its own place, each as one JSON
// message; and the picture as what changed since a client's own copy of it.
#pragma once
#include <cstddef>
#include <cstdint>

struct feed_event {
  bool link;         // a change of the link; else a sample
  bool has_shown;    // the main loop showed the sample (the last one before the end may not be)
  uint8_t bytes[6];  // a sample's bytes as read; a change of the link: bytes[0] is 1 or 0
  uint8_t shown[2];  // x and y after both filters
  uint64_t n;        // a sample's number since the start, from 1
  uint64_t unit;     // the delay unit of the sample's header, or of the mode command
};

inline constexpr uint64_t feed_ring = 16384;  // a minute at the glove's pace

void feed_start();  // listens to the decoder and the main loop
void feed_stop();
uint64_t feed_end();  // events so far; event i is kept while feed_end() - i <= feed_ring
const feed_event& feed_at(uint64_t i);
// The link as it stands, as an event (unit 0 when it never changed), for a client that joins.
feed_event feed_link_now();

inline constexpr size_t feed_json_max = 256;
// The event as one JSON object (docs/streaming.md); returns its length.
size_t feed_json(const feed_event& e, char* out);

// The picture: every rectangle of the screen that differs from `copy`, as a binary message of
// rectangles (x, y, width, height as 16-bit little-endian, then the palette indices row by
// row), and copy brought up to date; whole: the whole screen.  Returns the message's length,
// 0 when nothing changed.
inline constexpr size_t picture_max = 64 * 8 + 640 * 480;
size_t picture_changes(uint8_t* copy, bool whole, uint8_t* out);
