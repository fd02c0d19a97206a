// SPDX-License-Identifier: MIT
// How the 640 x 480 screen sits in a window and how it is painted there, as pure functions: no
// display is needed to call them, so the tests check them directly.
#pragma once
#include <cstdint>

// How the 640 x 480 screen sits in a window of w x h pixels: the largest whole scale that fits
// (at least 1), centred; the offsets are negative when even scale 1 does not fit.
struct window_view {
  int scale;
  int x, y;  // window position of the screen's top left pixel
};
window_view window_fit(int w, int h);

// The bars around the picture when the window is larger than it: a dark grey that is none of
// the picture's 16 colours, so that the picture's own black edge shows where it ends.
inline constexpr uint32_t window_bar_rgb = 0x303030;

// The largest whole scale (at least 1) at which a 640 x 480 picture fits w x h.
int window_scale_for(int w, int h);

// Paints the screen's rectangle r (inclusive, screen pixels) into a w x h window of 32-bit
// pixels, rows `pitch` bytes apart, where the screen sits as `view` says: each screen pixel a
// block of scale x scale.  Returns the window rectangle painted (w = 0: none of it shows).
struct window_area {
  int x, y, w, h;
};
window_area window_paint(const uint8_t* indices, void* out, int pitch, int w, int h,
                         const window_view& view, int x0, int y0, int x1, int y1,
                         const uint32_t lut[16]);
