// SPDX-License-Identifier: MIT
#include "platform/common/screen.h"

#include <cstring>

const uint32_t screen_palette[16] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa,
                                     0xaa5500, 0xaaaaaa, 0x555555, 0x5555ff, 0x55ff55, 0x55ffff,
                                     0xff5555, 0xff55ff, 0xffff55, 0xffffff};

// What was drawn since a look at the screen.  A short list: a sample draws a dozen lines at
// most, and a neighbour of the last rectangle (the erase bar's second column, say) widens it
// instead of taking a place of its own.
struct dirty_list {
  screen_rect r[48] = {};
  int n = 0;
  bool all = true;
};

// The screen's whole state, with a list for each look (the window's, the served picture's),
// since each looks at its own times.
struct screen_state {
  uint8_t pixels[screen_w * screen_h] = {};
  uint32_t version = 0;
  dirty_list window_look, picture_look;
};
static screen_state screen;

static void list_mark(dirty_list& d, int x0, int y0, int x1, int y1) {
  if (d.all) return;
  if (d.n > 0) {
    screen_rect& l = d.r[d.n - 1];
    if (y0 == l.y0 && y1 == l.y1 && x0 <= l.x1 + 1 && x1 >= l.x0 - 1) {
      if (x0 < l.x0) l.x0 = int16_t(x0);
      if (x1 > l.x1) l.x1 = int16_t(x1);
      return;
    }
  }
  if (d.n == int(sizeof d.r / sizeof d.r[0])) {
    d.all = true;
    return;
  }
  d.r[d.n++] = {int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1)};
}

static int list_take(dirty_list& d, screen_rect* out, int max) {
  int k = d.all || d.n > max ? -1 : d.n;
  for (int i = 0; i < k; ++i) out[i] = d.r[i];
  d.n = 0;
  d.all = false;
  return k;
}

static void list_reset(dirty_list& d) {
  d.n = 0;
  d.all = true;
}

void screen_mark(int x0, int y0, int x1, int y1) {
  list_mark(screen.window_look, x0, y0, x1, y1);
  list_mark(screen.picture_look, x0, y0, x1, y1);
}

void screen_mark_all() {
  screen.window_look.all = screen.picture_look.all = true;
}

int screen_take_dirty(screen_rect* out, int max) {
  return list_take(screen.window_look, out, max);
}

int screen_take_drawn(screen_rect* out, int max) {
  return list_take(screen.picture_look, out, max);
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
  list_reset(screen.window_look);
  list_reset(screen.picture_look);
}
