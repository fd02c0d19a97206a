// SPDX-License-Identifier: MIT
#include "platform/graphics.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/screen.h"
#include "platform/events/tap.h"
#include "platform/video/backend.h"

// The graphics' whole state: the backend chosen, whether it started, the drawing colour.
struct graphics_state {
  const video_backend* video = nullptr;
  bool ready = false;
  uint8_t color = 15;
};
static graphics_state graphics;

void graphics_use(const video_backend* backend) {
  graphics.video = backend;
}
bool graphics_ready() {
  return graphics.ready;
}

void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver) {
  if (call_taps)
    tap_call({call::initgraph, {*graphdriver, *graphmode}, pathtodriver, strlen(pathtodriver)});
  // No driver file is needed: the screen is ours, so the directory is only traced.
  graphics.ready = graphics.video && graphics.video->open() == 0;
  // The outcome goes back through the driver number, as the caller expects: a negative value
  // says that no graphics hardware was found.
  if (!graphics.ready) *graphdriver = -2;
  (void)graphmode;
}

// Any drawing before a successful start is the caller's fault, reported the one way there is:
// on standard error, so that it never mixes into the readout or a pipe's data.
static void require_ready() {
  if (graphics.ready) return;
  static const char msg[] = "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n";
  ssize_t n = write(2, msg, sizeof msg - 1);
  (void)n;
  exit(255);
}

void cleardevice() {
  if (call_taps) tap_call({call::cleardevice, {}, nullptr, 0});
  require_ready();
  memset(screen_pixels_mut(), 0, size_t(screen_w) * screen_h);
  screen_mark_all();
  screen_touch();
}

void setcolor(int c) {
  if (call_taps) tap_call({call::setcolor, {c}, nullptr, 0});
  require_ready();
  graphics.color = uint8_t(c & 15);
}

static inline void plot(uint8_t* px, int x, int y) {
  if (unsigned(x) < unsigned(screen_w) && unsigned(y) < unsigned(screen_h)) {
    px[y * screen_w + x] = graphics.color;
  }
}

// Both end points are drawn.  Horizontal and vertical lines (all this program draws) are
// clipped before drawing; any other line is walked pixel by pixel and clipped per pixel.
static void draw_line(int x1, int y1, int x2, int y2) {
  uint8_t* px = screen_pixels_mut();
  if (y1 == y2) {
    if (unsigned(y1) >= unsigned(screen_h)) return;
    int a = x1 < x2 ? x1 : x2, b = x1 < x2 ? x2 : x1;
    if (a < 0) a = 0;
    if (b > screen_w - 1) b = screen_w - 1;
    if (a <= b) {
      memset(px + y1 * screen_w + a, graphics.color, size_t(b - a + 1));
      screen_mark(a, y1, b, y1);
    }
    return;
  }
  if (x1 == x2) {
    if (unsigned(x1) >= unsigned(screen_w)) return;
    int a = y1 < y2 ? y1 : y2, b = y1 < y2 ? y2 : y1;
    if (a < 0) a = 0;
    if (b > screen_h - 1) b = screen_h - 1;
    for (int y = a; y <= b; ++y) px[y * screen_w + x1] = graphics.color;
    if (a <= b) screen_mark(x1, a, x1, b);
    return;
  }
  // Lines of any other slope are not drawn by this program; their whole box is marked.
  {
    int a = x1 < x2 ? x1 : x2, b = x1 < x2 ? x2 : x1, c = y1 < y2 ? y1 : y2, d = y1 < y2 ? y2 : y1;
    a = a < 0 ? 0 : a;
    c = c < 0 ? 0 : c;
    b = b > screen_w - 1 ? screen_w - 1 : b;
    d = d > screen_h - 1 ? screen_h - 1 : d;
    if (a <= b && c <= d) screen_mark(a, c, b, d);
  }
  long dx = labs(long(x2) - x1), dy = -labs(long(y2) - y1);
  int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  long e = dx + dy;
  long x = x1, y = y1;
  for (;;) {
    plot(px, int(x), int(y));
    if (x == x2 && y == y2) break;
    long e2 = 2 * e;
    if (e2 >= dy) {
      e += dy;
      x += sx;
    }
    if (e2 <= dx) {
      e += dx;
      y += sy;
    }
  }
}

void line(int x1, int y1, int x2, int y2) {
  if (call_taps) tap_call({call::line, {x1, y1, x2, y2}, nullptr, 0});
  require_ready();
  draw_line(x1, y1, x2, y2);
  screen_touch();
}

// The four sides in this order, so a reversed pair of corners draws the same outline.
void rectangle(int left, int top, int right, int bottom) {
  if (call_taps) tap_call({call::rectangle, {left, top, right, bottom}, nullptr, 0});
  require_ready();
  draw_line(left, top, right, top);
  draw_line(right, top, right, bottom);
  draw_line(right, bottom, left, bottom);
  draw_line(left, bottom, left, top);
  screen_touch();
}

void graphics_reset() {
  graphics = graphics_state{};
}
