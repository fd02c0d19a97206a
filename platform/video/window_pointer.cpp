// SPDX-License-Identifier: MIT
#include "platform/common/screen.h"
#include "platform/video/window_input.h"

// Turns pointer positions, buttons and wheel notches into glove values, each kept within its
// range.
static int floor_div(int a, int b) {
  // Plain division rounds towards zero; for -3 and 2 this gives -((3 + 1) / 2) = -2.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
static int clamp(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

window_steer window_pointer(int px, int py, const window_view& v) {
  window_steer s{false, 0, 0};
  int dx = px - v.x, dy = py - v.y;
  // Tested before dividing: at scale 2, -1 / 2 is 0 and would pass for column 0.
  if (dx < 0 || dy < 0) return s;
  int col = dx / v.scale, row = dy / v.scale;
  if (col >= screen_w || row >= screen_h) return s;
  s.active = true;
  s.x = clamp(floor_div(col - screen_w / 2, 2), -128, 127);
  s.y = clamp(floor_div(screen_h / 2 - row, 2), -128, 127);
  return s;
}

int window_button_code(bool left, bool middle, bool right) {
  if (left) return window_code_left;
  if (right) return window_code_right;
  if (middle) return window_code_middle;
  return window_code_none;
}

int window_wheel_z(int z, int notches) {
  return clamp(z + 4 * notches, window_wheel_z_min, window_wheel_z_max);
}
