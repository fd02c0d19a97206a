// SPDX-License-Identifier: MIT
// What the served page and stream carry, apart from the serving: the samples and the link's
// state as a ring of events that every stream client reads at its own place, each as one JSON
// message; and the picture as what changed since a client's own copy of it.
//
// The run fills the feed and the server's thread reads it, and neither ever waits for the
// other: the ring is written only by the run (its listeners store, the long waits publish) and
// read without a lock, a reader finding out afterwards whether what it read was overwritten;
// the pictures go through three frames, one the run fills, one the server reads and one between
// them, swapped by a single atomic exchange.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/common/screen.h"

struct feed_event {
  bool link;         // a change of the link; else a sample
  bool has_shown;    // the main loop showed the sample (the last one before the end may not be)
  uint8_t bytes[6];  // a sample's bytes as read; a change of the link: bytes[0] is 1 or 0
  uint8_t shown[2];  // x and y after both filters
  uint64_t n;        // a sample's number since the start, from 1
  uint64_t unit;     // the delay unit of the sample's header, or of the mode command
};

inline constexpr uint64_t feed_ring = 16384;  // four minutes and more at the glove's pace

// The run's side.
void feed_start();  // listens to the decoder and the main loop
void feed_stop();   // and publishes what it holds
// From the long waits: the events stored since, made visible to the server; true if any.  (A
// sample is held until then, for the values the main loop shows.)
bool feed_publish();

// The server's side, from any thread.
uint64_t feed_end();  // events published so far
// Event i, false when it is no longer in the ring (or not published yet).
bool feed_get(uint64_t i, feed_event& e);
// The link as it stands, as an event (unit 0 when it never changed), for a client that joins.
feed_event feed_link_now();

inline constexpr size_t feed_json_max = 256;
// The event as one JSON object (docs/streaming.md); returns its length.
size_t feed_json(const feed_event& e, char* out);

// Where a row of the picture may have changed: its columns x0..x1, none when x0 > x1.
struct feed_span {
  int16_t x0, x1;
};
inline constexpr feed_span feed_span_none = {640, -1};
// into's spans widened to take in more's, row by row; and all of them made none.
void picture_rows_join(feed_span* into, const feed_span* more);
void picture_rows_clear(feed_span* rows);

// The picture: every rectangle of the screen that differs from `copy`, as a binary message of
// rectangles (x, y, width, height as 16-bit little-endian, then the palette indices row by
// row), and copy brought up to date; whole: the whole screen.  `rows`, when given, says where
// they may differ (nowhere else is looked at); null: anywhere.  Returns the message's length,
// 0 when nothing changed.
inline constexpr size_t picture_max = 64 * 8 + 640 * 480;
size_t picture_changes(const uint8_t* px, uint8_t* copy, bool whole, const feed_span* rows,
                       uint8_t* out);

// The picture as the run last offered it: the screen, its version and the window's title.
struct feed_frame {
  uint32_t seq;        // counted by the run, one a frame offered
  uint32_t version;    // the screen's
  uint32_t title_gen;  // the title's, counted by the run
  char title[512];
  // Where the pixels may differ from those of the frame the server took before this one.
  feed_span changed[480];
  uint8_t pixels[640 * 480];
};
feed_frame& feed_frame_fill();  // the run's: the frame to fill, then ...
// ... its pixels and changed rows brought up to date from the screen `px`, given what was drawn
// on it since the last call (screen_take_drawn's rectangles, n of them; -1: anything) ...
void feed_frame_draw(const uint8_t* px, const screen_rect* drawn, int n);
void feed_frame_offer();  // ... and offered to the server in place of the one before
// The server's: the frame offered last, null before the first; it stays as it is until the next
// call.
const feed_frame* feed_frame_take();
