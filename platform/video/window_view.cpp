// SPDX-License-Identifier: MIT
#include "platform/video/window_view.h"

#include <cstring>

#include "platform/common/screen.h"

int window_scale_for(int w, int h) {
  int s = w / screen_w < h / screen_h ? w / screen_w : h / screen_h;
  return s < 1 ? 1 : s;
}

window_view window_fit(int w, int h) {
  window_view v;
  v.scale = window_scale_for(w, h);
  v.x = (w - screen_w * v.scale) / 2;
  v.y = (h - screen_h * v.scale) / 2;
  return v;
}

window_area window_paint(const uint8_t* indices, void* out, int pitch, int w, int h,
                         const window_view& v, int x0, int y0, int x1, int y1,
                         const uint32_t lut[16]) {
  const int s = v.scale;
  int dx0 = v.x + x0 * s, dx1 = v.x + (x1 + 1) * s - 1;
  int dy0 = v.y + y0 * s, dy1 = v.y + (y1 + 1) * s - 1;
  if (dx0 < 0) dx0 = 0;
  if (dy0 < 0) dy0 = 0;
  if (dx1 > w - 1) dx1 = w - 1;
  if (dy1 > h - 1) dy1 = h - 1;
  if (dx0 > dx1 || dy0 > dy1) return {0, 0, 0, 0};
  // Each screen row is scaled once; the other rows of its block are copies of it.
  const uint32_t* made = nullptr;
  int made_sy = -1;
  for (int dy = dy0; dy <= dy1; ++dy) {
    uint32_t* row =
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out) + size_t(dy) * size_t(pitch));
    int sy = (dy - v.y) / s;
    if (sy == made_sy) {
      memcpy(row + dx0, made + dx0, size_t(dx1 - dx0 + 1) * 4);
      continue;
    }
    const uint8_t* src = indices + sy * screen_w;
    if (s == 1) {  // the common case of a small desktop, and the cheapest
      const uint8_t* p = src + (dx0 - v.x);
      for (int dx = dx0; dx <= dx1; ++dx) row[dx] = lut[*p++ & 15];
      made = row;
      made_sy = sy;
      continue;
    }
    if (s == 2 && ((dx0 - v.x) & 1) == 0 && ((dx1 - v.x) & 1) == 1) {  // whole pairs
      const uint8_t* p = src + (dx0 - v.x) / 2;
      for (int dx = dx0; dx <= dx1; dx += 2) row[dx] = row[dx + 1] = lut[*p++ & 15];
      made = row;
      made_sy = sy;
      continue;
    }
    // Block by block: one table look-up per screen pixel, the first block cut by the edge.
    int sx = (dx0 - v.x) / s, k = (dx0 - v.x) % s;
    for (int dx = dx0; dx <= dx1; ++sx, k = 0) {
      uint32_t c = lut[src[sx] & 15];
      int run = s - k;
      if (run > dx1 - dx + 1) run = dx1 - dx + 1;
      for (int i = 0; i < run; ++i) row[dx + i] = c;
      dx += run;
    }
    made = row;
    made_sy = sy;
  }
  return {dx0, dy0, dx1 - dx0 + 1, dy1 - dy0 + 1};
}
