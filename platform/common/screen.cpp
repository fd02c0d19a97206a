// SPDX-License-Identifier: MIT
#include "platform/common/screen.h"

#include <cstring>

const uint32_t screen_palette[16] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa,
                                     0xaa5500, 0xaaaaaa, 0x555555, 0x5555ff, 0x55ff55, 0x55ffff,
                                     0xff5555, 0xff55ff, 0xffff55, 0xffffff};

// A short list: a sample draws a dozen lines at most, and a neighbour of the last rectangle
// (the erase bar's second column, say) widens it instead of taking a place of its own.
// The screen's whole state.
struct screen_state {
  uint8_t pixels[screen_w * screen_h] = {};
  uint32_t version = 0;
  screen_rect dirty[48] = {};
  int n_dirty = 0;
  bool all_dirty = true;
};
static screen_state screen;

void screen_mark(int x0, int y0, int x1, int y1) {
  if (screen.all_dirty) return;
  if (screen.n_dirty > 0) {
    screen_rect& l = screen.dirty[screen.n_dirty - 1];
    if (y0 == l.y0 && y1 == l.y1 && x0 <= l.x1 + 1 && x1 >= l.x0 - 1) {
      if (x0 < l.x0) l.x0 = int16_t(x0);
      if (x1 > l.x1) l.x1 = int16_t(x1);
      return;
    }
  }
  if (screen.n_dirty == int(sizeof screen.dirty / sizeof screen.dirty[0])) {
    screen.all_dirty = true;
    return;
  }
  screen.dirty[screen.n_dirty++] = {int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1)};
}

void screen_mark_all() {
  screen.all_dirty = true;
}

int screen_take_dirty(screen_rect* out, int max) {
  int n = screen.all_dirty || screen.n_dirty > max ? -1 : screen.n_dirty;
  for (int i = 0; i < n; ++i) out[i] = screen.dirty[i];
  screen.n_dirty = 0;
  screen.all_dirty = false;
  return n;
}

const uint8_t* screen_pixels() {
  return screen.pixels;
}
uint8_t* screen_pixels_mut() {
  return screen.pixels;
}
uint32_t screen_version() {
  return screen.version;
}
void screen_touch() {
  ++screen.version;
}

void screen_reset() {
  memset(screen.pixels, 0, sizeof screen.pixels);  // in place: the screen is no thing to copy
  screen.version = 0;
  screen.n_dirty = 0;
  screen.all_dirty = true;
}
