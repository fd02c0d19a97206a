/*
 * Turns SDL keys into one- or two-byte codes, maps pointer, buttons and wheel to steering values,
 * and paints an indexed picture, scaled up, into a 32-bit surface. The view from window_fit ties
 * the geometry together: window_pointer divides by its scale to find a screen pixel and
 * window_paint multiplies by it, so both need the view of the same window size. Nothing is kept
 * between calls; the caller passes in the old z and the buffers.
 */
#include "platform/window_input.h"

#include <SDL2/SDL_keycode.h>

#include <cstring>

#include "platform/screen.h"

// The US layout's shifted row of symbols.
static int shifted(int c) {
  // The two rows pair by index, so they must keep the same order and length; a character not
  // listed, such as space, comes back unchanged.
  static const char plain[] = "`1234567890-=[]\\;',./";
  static const char shift[] = "~!@#$%^&*()_+{}|:\"<>?";
  for (int i = 0; plain[i]; ++i) {
    if (plain[i] == c) return shift[i];
  }
  return c;
}

static int two(uint8_t out[2], int scan) {
  out[0] = 0;
  out[1] = uint8_t(scan);
  return 2;
}

// Returns how many bytes of out were filled, 0 to 2. Ctrl counts only for letters and wins over
// Shift and Caps Lock (Ctrl+C gives 3); Shift and Caps Lock together cancel out, and Caps Lock
// leaves symbols alone.
int window_key_codes(int key, int mods, uint8_t out[2]) {
  bool shift = mods & window_mod_shift;
  if (key >= 32 && key <= 126) {
    int c = key;
    if (c >= 'a' && c <= 'z') {
      if (mods & window_mod_ctrl) {
        c = c - 'a' + 1;
      } else if (shift != bool(mods & window_mod_caps)) {
        c = c - 'a' + 'A';
      }
    } else if (shift) {
      c = shifted(c);
    }
    out[0] = uint8_t(c);
    return 1;
  }
  switch (key) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
      out[0] = 13;
      return 1;
    case SDLK_ESCAPE:
      out[0] = 27;
      return 1;
    case SDLK_BACKSPACE:
      out[0] = 8;
      return 1;
    case SDLK_TAB:
      out[0] = 9;
      return 1;
    case SDLK_KP_DIVIDE:
      out[0] = '/';
      return 1;
    case SDLK_KP_MULTIPLY:
      out[0] = '*';
      return 1;
    case SDLK_KP_MINUS:
      out[0] = '-';
      return 1;
    case SDLK_KP_PLUS:
      out[0] = '+';
      return 1;
    case SDLK_KP_PERIOD:
      out[0] = '.';
      return 1;
    case SDLK_KP_EQUALS:
      out[0] = '=';
      return 1;
    case SDLK_KP_0:
      out[0] = '0';
      return 1;
    case SDLK_KP_1:
      out[0] = '1';
      return 1;
    case SDLK_KP_2:
      out[0] = '2';
      return 1;
    case SDLK_KP_3:
      out[0] = '3';
      return 1;
    case SDLK_KP_4:
      out[0] = '4';
      return 1;
    case SDLK_KP_5:
      out[0] = '5';
      return 1;
    case SDLK_KP_6:
      out[0] = '6';
      return 1;
    case SDLK_KP_7:
      out[0] = '7';
      return 1;
    case SDLK_KP_8:
      out[0] = '8';
      return 1;
    case SDLK_KP_9:
      out[0] = '9';
      return 1;
    case SDLK_F1:
    case SDLK_F2:
    case SDLK_F3:
    case SDLK_F4:
    case SDLK_F5:
    case SDLK_F6:
    case SDLK_F7:
    case SDLK_F8:
    case SDLK_F9:
    case SDLK_F10:
      // SDL numbers F1 to F10 consecutively, so they land on 59 to 68; F11 and F12 fall outside
      // that run.
      return two(out, 59 + (key - SDLK_F1));
    case SDLK_F11:
      return two(out, 133);
    case SDLK_F12:
      return two(out, 134);
    case SDLK_HOME:
      return two(out, 71);
    case SDLK_UP:
      return two(out, 72);
    case SDLK_PAGEUP:
      return two(out, 73);
    case SDLK_LEFT:
      return two(out, 75);
    case SDLK_RIGHT:
      return two(out, 77);
    case SDLK_END:
      return two(out, 79);
    case SDLK_DOWN:
      return two(out, 80);
    case SDLK_PAGEDOWN:
      return two(out, 81);
    case SDLK_INSERT:
      return two(out, 82);
    case SDLK_DELETE:
      return two(out, 83);
    // Modifiers and locks alone are no key.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
    case SDLK_MODE:
      return 0;
    default:
      return two(out, 0);
  }
}

// The tighter direction decides: a window 3 screens wide and 2.5 high gets 2. Never below 1,
// because window_pointer and window_paint divide by it; a smaller window cuts the picture instead.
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

// Rounds down for a positive b, where plain division rounds towards zero: -1 / 2 gives -1 here, so
// the step at zero is no wider than the others.
static int floor_div(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
static int clamp(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

window_steer window_pointer(int px, int py, const window_view& v) {
  window_steer s{false, 0, 0};
  int dx = px - v.x, dy = py - v.y;
  // Tested before dividing, which would round a pointer just outside the left or top edge into
  // column or row 0.
  if (dx < 0 || dy < 0) return s;
  int col = dx / v.scale, row = dy / v.scale;
  if (col >= screen_w || row >= screen_h) return s;
  s.active = true;
  s.x = clamp(floor_div(col - screen_w / 2, 2), -128, 127);
  // Rows grow downwards but y grows upwards, hence the swapped subtraction; two screen pixels make
  // one step.
  s.y = clamp(floor_div(screen_h / 2 - row, 2), -128, 127);
  return s;
}

int window_button_code(bool left, bool middle, bool right) {
  if (left) return 4;
  if (right) return 2;
  if (middle) return 0;
  return 0xff;
}

int window_wheel_z(int z, int notches) {
  return clamp(z + 4 * notches, -128, 127);
}

// Paints the screen pixels x0..x1 by y0..y1, both ends included, and returns the window rectangle
// touched, all zero if clipping leaves nothing. At scale 3 and offset 10, column 2 covers 16 to
// 18.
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
    // The pair loop writes two pixels at a time, so a span starting or ending inside a pair would
    // be shifted or overrun dx1; those go to the loop below.
    if (s == 2 && ((dx0 - v.x) & 1) == 0 && ((dx1 - v.x) & 1) == 1) {  // whole pairs
      const uint8_t* p = src + (dx0 - v.x) / 2;
      for (int dx = dx0; dx <= dx1; dx += 2) row[dx] = row[dx + 1] = lut[*p++ & 15];
      made = row;
      made_sy = sy;
      continue;
    }
    // Block by block: one table look-up per screen pixel, the first block cut by the edge.
    int sx = (dx0 - v.x) / s, k = (dx0 - v.x) % s;
    // Only the first block can start part-way in, so k drops to 0 after it; dx advances by the run
    // inside the body.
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
