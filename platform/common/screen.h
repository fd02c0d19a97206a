// SPDX-License-Identifier: MIT
// The 640 x 480 screen of colour indices that graphics and console text draw on, and that a
// window or a screenshot shows.
#pragma once
#include <cstdint>

inline constexpr int screen_w = 640;
inline constexpr int screen_h = 480;

const uint8_t* screen_pixels();  // screen_w * screen_h indices, row by row
uint8_t* screen_pixels_mut();
uint32_t screen_version();  // changes whenever a pixel may have changed
void screen_touch();
void screen_reset();  // for tests: black, unchanged, all of it to show, as at load

// What was drawn since a window last showed the screen, so it sends only that.  Rectangles are
// inclusive and within the screen.  screen_take_dirty returns how many it wrote, or -1 when so
// much changed that the whole screen should be shown; either way the list starts empty again.
struct screen_rect {
  int16_t x0, y0, x1, y1;
};
void screen_mark(int x0, int y0, int x1, int y1);  // already clipped, x0 <= x1, y0 <= y1
void screen_mark_all();
int screen_take_dirty(screen_rect* out, int max);
// The same for the served picture, which looks at the screen at its own times: a list of its
// own, apart from the window's.
int screen_take_drawn(screen_rect* out, int max);

// The default 16-colour palette, as 0xRRGGBB.
extern const uint32_t screen_palette[16];
