// SPDX-License-Identifier: MIT
// The served picture's changes: applied to what a client was sent before, they make the screen,
// whatever changed (nothing, a pixel, many scattered rows, the whole screen), and they never
// carry more than the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "outputs/stream.h"
#include "outputs/web/serve_feed.h"
#include "platform/clock/clock.h"
#include "platform/common/screen.h"

namespace {

// What a page does with a message: each rectangle's indices into its copy.
void apply(const uint8_t* msg, size_t len, std::vector<uint8_t>& page) {
  auto u16 = [&](size_t at) { return int(msg[at] | msg[at + 1] << 8); };
  for (size_t at = 0; at + 8 <= len;) {
    int x = u16(at), y = u16(at + 2), w = u16(at + 4), h = u16(at + 6);
    at += 8;
    ASSERT_LE(x + w, screen_w);
    ASSERT_LE(y + h, screen_h);
    for (int r = y; r < y + h; ++r, at += size_t(w)) memcpy(&page[r * screen_w + x], msg + at, w);
  }
}

struct change {
  const char* what;
  void (*draw)(uint8_t* px);
};

const change changes[] = {
    {"nothing", [](uint8_t*) {}},
    {"one pixel in a corner", [](uint8_t* px) { px[screen_w * screen_h - 1] = 15; }},
    {"the first and last pixel of a row",
     [](uint8_t* px) {
       px[100 * screen_w] = 3;
       px[100 * screen_w + screen_w - 1] = 4;
     }},
    {"every other row, far apart",
     [](uint8_t* px) {
       for (int y = 0; y < screen_h; y += 2) px[y * screen_w + (y * 7) % screen_w] = 12;
     }},
    {"a box and a chart column",
     [](uint8_t* px) {
       for (int y = 200; y < 260; ++y)
         for (int x = 300; x < 360; ++x) px[y * screen_w + x] = 9;
       for (int y = 0; y < screen_h; ++y) px[y * screen_w + 17] = 15;
     }},
    {"everything",
     [](uint8_t* px) {
       for (int i = 0; i < screen_w * screen_h; ++i) px[i] = uint8_t(i % 16);
     }},
};

TEST(ServedPicture, ChangesAppliedToTheClientsCopyMakeTheScreen) {
  static uint8_t copy[screen_w * screen_h];
  static uint8_t msg[picture_max];
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    uint8_t* px = screen_pixels_mut();
    memset(px, 0, size_t(screen_w) * screen_h);
    std::vector<uint8_t> page(size_t(screen_w) * screen_h, 7);
    apply(msg, picture_changes(px, copy, true, nullptr, msg),
          page);  // a new client: the whole screen
    ASSERT_EQ(0, memcmp(page.data(), px, page.size()));
    c.draw(px);
    size_t n = picture_changes(px, copy, false, nullptr, msg);
    EXPECT_LE(n, picture_max);
    if (!strcmp(c.what, "nothing")) {
      EXPECT_EQ(0u, n);
    }
    apply(msg, n, page);
    EXPECT_EQ(0, memcmp(page.data(), px, page.size()));
    EXPECT_EQ(0, memcmp(copy, px, page.size()));
    EXPECT_EQ(0u, picture_changes(px, copy, false, nullptr, msg)) << "sent again";
  }
}

}  // namespace

namespace {

// The stream's messages as the C library's formatting writes them (docs/streaming.md): what the
// stream's own formatting must give byte for byte.
std::string reference_json(const feed_event& e, uint32_t unit_ns) {
  uint32_t sec, usec;
  stream_time(e.unit, unit_ns, sec, usec);
  char out[feed_json_max];
  if (e.link) {
    snprintf(out, sizeof out, "{\"type\":\"link\",\"up\":%s,\"sec\":%u,\"usec\":%u}",
             e.bytes[0] ? "true" : "false", sec, usec);
    return out;
  }
  char shown_xy[32] = "null";
  if (e.has_shown)
    snprintf(shown_xy, sizeof shown_xy, "[%d,%d]", int8_t(e.shown[0]), int8_t(e.shown[1]));
  snprintf(out, sizeof out,
           "{\"type\":\"sample\",\"n\":%llu,\"sec\":%u,\"usec\":%u,"
           "\"bytes\":[%u,%u,%u,%u,%u,%u],\"x\":%.9g,\"y\":%.9g,\"z\":%.9g,\"shown\":%s}",
           static_cast<unsigned long long>(e.n), sec, usec, e.bytes[0], e.bytes[1], e.bytes[2],
           e.bytes[3], e.bytes[4], e.bytes[5], double(stream_hand(e.bytes[0])),
           double(stream_hand(e.bytes[1])), double(stream_hand(e.bytes[2])), shown_xy);
  return out;
}

TEST(StreamMessages, AreWhatTheCLibraryWouldWrite) {
  // Every byte in every place, shown or not, at numbers and times of every width.
  const uint64_t numbers[] = {0, 1, 9, 10, 99, 1000000, 4294967295ull, 18446744073709551615ull};
  const uint64_t units[] = {0, 1, 999, 1000000, 4294967295ull, 123456789012ull};
  for (int b = 0; b < 256; ++b)
    for (int shown = 0; shown < 2; ++shown)
      for (int link = 0; link < 2; ++link) {
        uint64_t n = numbers[b % 8];
        feed_event e{bool(link),
                     bool(shown),
                     {uint8_t(b), uint8_t(255 - b), uint8_t(b * 37), uint8_t(b ^ 0x80), 0, 255},
                     {uint8_t(b), uint8_t(b * 91)},
                     n,
                     units[b % 6]};
        char got[feed_json_max];
        size_t len = feed_json(e, got);
        ASSERT_EQ(reference_json(e, clock_unit_ns()), std::string(got, len)) << "byte " << b;
      }
}

}  // namespace

namespace {

// A line as the drawing calls make one: its pixels, and the screen told where they are.
void draw(int x0, int y0, int x1, int y1, uint8_t colour) {
  uint8_t* px = screen_pixels_mut();
  for (int y = y0; y <= y1; ++y) memset(px + y * screen_w + x0, colour, size_t(x1 - x0 + 1));
  screen_mark(x0, y0, x1, y1);
  screen_touch();
}

// The run draws and offers frames, the server takes them when it will, and two pages are sent
// what changed at their own times (one often, one seldom), while the window takes its own list
// of what was drawn: what each page is sent, looking only where the screen was drawn since its
// last frame, is byte for byte what comparing every row would send, and makes the frame.
TEST(ServedPicture, OnlyTheRowsDrawnSinceAPagesLastFrameAreLookedAtAndTheMessagesAreTheSame) {
  constexpr int pages = 2;
  static uint8_t copy[pages][screen_w * screen_h], whole_copy[pages][screen_w * screen_h];
  static uint8_t msg[picture_max], reference[picture_max];
  static feed_span changed[pages][screen_h];
  std::vector<std::vector<uint8_t>> page(pages, std::vector<uint8_t>(size_t(screen_w) * screen_h));
  memset(screen_pixels_mut(), 0, size_t(screen_w) * screen_h);
  screen_mark_all();
  feed_start();
  uint32_t r = 12345, seen = 0;
  auto rnd = [&](uint32_t n) {
    r = r * 1103515245 + 12345;
    return (r >> 8) % n;
  };
  const feed_frame* frame = nullptr;
  bool whole[pages] = {true, true};
  int sent[pages] = {}, looked_less = 0;
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    switch (rnd(8)) {
      case 0: {  // the chart's erase bar: a column from top to bottom
        int x = int(rnd(screen_w - 1));
        draw(x, 0, x + 1, screen_h - 1, uint8_t(rnd(16)));
        break;
      }
      case 1: {  // a box's side, or a dash
        int x = int(rnd(screen_w - 60)), y = int(rnd(screen_h - 40));
        draw(x, y, x + int(rnd(60)), y + int(rnd(40)), uint8_t(rnd(16)));
        break;
      }
      case 2:  // a character cell, many in a row
        for (int i = 0, y = int(rnd(30)) * 16, x = int(rnd(70)) * 8; i < int(rnd(12)); ++i)
          draw(x + 8 * i, y, x + 8 * i + 7, y + 15, uint8_t(rnd(16)));
        break;
      case 3: {  // the run offers a frame
        feed_frame_fill().version = screen_version();
        screen_rect drawn[48];
        feed_frame_draw(screen_pixels(), drawn, screen_take_drawn(drawn, 48));
        ASSERT_EQ(0, memcmp(feed_frame_fill().pixels, screen_pixels(), page[0].size()))
            << "the frame is the screen";
        feed_frame_offer();
        break;
      }
      case 4: {  // the server takes the frame offered last
        frame = feed_frame_take();
        if (frame && frame->seq != seen) {
          seen = frame->seq;
          for (auto& c : changed) picture_rows_join(c, frame->changed);
        }
        break;
      }
      case 5: {  // the window shows what was drawn for it
        screen_rect rects[48];
        screen_take_dirty(rects, 48);
        break;
      }
      default: {  // a page is sent what changed since its last frame
        int i = rnd(4) ? 0 : 1;
        if (!frame) break;
        size_t n = picture_changes(frame->pixels, copy[i], whole[i], changed[i], msg);
        size_t m = picture_changes(frame->pixels, whole_copy[i], whole[i], nullptr, reference);
        ASSERT_EQ(m, n);
        ASSERT_EQ(0, memcmp(msg, reference, n));
        for (int y = 0; y < screen_h; ++y)
          if (changed[i][y].x0 > changed[i][y].x1) ++looked_less;
        picture_rows_clear(changed[i]);
        whole[i] = false;
        apply(msg, n, page[i]);
        ASSERT_EQ(0, memcmp(page[i].data(), frame->pixels, page[i].size()));
        ++sent[i];
      }
    }
  }
  feed_stop();
  EXPECT_GT(sent[1], 100);
  EXPECT_GT(looked_less, 0) << "every row was looked at";
}

}  // namespace
