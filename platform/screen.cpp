// SPDX-License-Identifier: MIT
#include "platform/screen.h"

static uint8_t pixels[screen_w * screen_h];
static uint32_t version;

const uint32_t screen_palette[16] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa,
                                     0xaa5500, 0xaaaaaa, 0x555555, 0x5555ff, 0x55ff55, 0x55ffff,
                                     0xff5555, 0xff55ff, 0xffff55, 0xffffff};

// A short list for each look (the window's, the served picture's): a sample draws a dozen
// lines at most, and a neighbour of the last rectangle (the erase bar's second column, say)
// widens it instead of taking a place of its own.
namespace {
struct dirty_list {
  screen_rect r[48];
  int n = 0;
  bool all = true;
  void mark(int x0, int y0, int x1, int y1) {
    if (all) return;
    if (n > 0) {
      screen_rect& l = r[n - 1];
      if (y0 == l.y0 && y1 == l.y1 && x0 <= l.x1 + 1 && x1 >= l.x0 - 1) {
        if (x0 < l.x0) l.x0 = int16_t(x0);
        if (x1 > l.x1) l.x1 = int16_t(x1);
        return;
      }
    }
    if (n == int(sizeof r / sizeof r[0])) {
      all = true;
      return;
    }
    r[n++] = {int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1)};
  }
  int take(screen_rect* out, int max) {
    int k = all || n > max ? -1 : n;
    for (int i = 0; i < k; ++i) out[i] = r[i];
    n = 0;
    all = false;
    return k;
  }
};
dirty_list window_look, picture_look;
}  // namespace

void screen_mark(int x0, int y0, int x1, int y1) {
  window_look.mark(x0, y0, x1, y1);
  picture_look.mark(x0, y0, x1, y1);
}

void screen_mark_all() {
  window_look.all = picture_look.all = true;
}

int screen_take_dirty(screen_rect* out, int max) {
  return window_look.take(out, max);
}

int screen_take_drawn(screen_rect* out, int max) {
  return picture_look.take(out, max);
}

const uint8_t* screen_pixels() {
  return pixels;
}
uint8_t* screen_pixels_mut() {
  return pixels;
}
uint32_t screen_version() {
  return version;
}
void screen_touch() {
  ++version;
}
