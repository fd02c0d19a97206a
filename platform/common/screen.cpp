// SPDX-License-Identifier: MIT
#include "platform/common/screen.h"

static uint8_t pixels[screen_w * screen_h];
static uint32_t version;

const uint32_t screen_palette[16] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa,
                                     0xaa5500, 0xaaaaaa, 0x555555, 0x5555ff, 0x55ff55, 0x55ffff,
                                     0xff5555, 0xff55ff, 0xffff55, 0xffffff};

// A short list: a sample draws a dozen lines at most, and a neighbour of the last rectangle
// (the erase bar's second column, say) widens it instead of taking a place of its own.
static screen_rect dirty[48];
static int n_dirty;
static bool all_dirty = true;

void screen_mark(int x0, int y0, int x1, int y1) {
  if (all_dirty) return;
  if (n_dirty > 0) {
    screen_rect& l = dirty[n_dirty - 1];
    if (y0 == l.y0 && y1 == l.y1 && x0 <= l.x1 + 1 && x1 >= l.x0 - 1) {
      if (x0 < l.x0) l.x0 = int16_t(x0);
      if (x1 > l.x1) l.x1 = int16_t(x1);
      return;
    }
  }
  if (n_dirty == int(sizeof dirty / sizeof dirty[0])) {
    all_dirty = true;
    return;
  }
  dirty[n_dirty++] = {int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1)};
}

void screen_mark_all() {
  all_dirty = true;
}

int screen_take_dirty(screen_rect* out, int max) {
  int n = all_dirty || n_dirty > max ? -1 : n_dirty;
  for (int i = 0; i < n; ++i) out[i] = dirty[i];
  n_dirty = 0;
  all_dirty = false;
  return n;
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
