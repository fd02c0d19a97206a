// SPDX-License-Identifier: MIT
// Small helpers for tests that look at the screen.
#pragma once
#include <string>

#include "platform/common/screen.h"
#include "platform/graphics.h"
#include "platform/video/registry.h"

inline void start_headless_screen() {
  static int gd = 9, gm = 2;
  graphics_use(video_backend_named("headless"));
  initgraph(&gd, &gm, "");
  cleardevice();
}

inline int px(int x, int y) {
  return screen_pixels()[y * screen_w + x];
}

// The colours of the pixels at these points, e.g. pixels_at({{0, 220}, {1, 220}}) -> "0 15".
inline std::string pixels_at(std::initializer_list<std::pair<int, int>> points) {
  std::string s;
  for (auto [x, y] : points) {
    if (!s.empty()) s += ' ';
    s += std::to_string(px(x, y));
  }
  return s;
}

inline int count_colour(int colour) {
  int n = 0;
  for (int i = 0; i < screen_w * screen_h; ++i) n += screen_pixels()[i] == colour;
  return n;
}
