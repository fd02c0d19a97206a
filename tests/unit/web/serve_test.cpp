// SPDX-License-Identifier: MIT
// The served picture's changes: applied to what a client was sent before, they make the screen,
// whatever changed (nothing, a pixel, many scattered rows, the whole screen), and they never
// carry more than the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "outputs/web/serve_feed.h"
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
    apply(msg, picture_changes(px, copy, true, msg), page);  // a new client: the whole screen
    ASSERT_EQ(0, memcmp(page.data(), px, page.size()));
    c.draw(px);
    size_t n = picture_changes(px, copy, false, msg);
    EXPECT_LE(n, picture_max);
    if (!strcmp(c.what, "nothing")) {
      EXPECT_EQ(0u, n);
    }
    apply(msg, n, page);
    EXPECT_EQ(0, memcmp(page.data(), px, page.size()));
    EXPECT_EQ(0, memcmp(copy, px, page.size()));
    EXPECT_EQ(0u, picture_changes(px, copy, false, msg)) << "sent again";
  }
}

}  // namespace
