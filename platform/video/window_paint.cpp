// SPDX-License-Identifier: MIT
// The window painted: the picture goes straight into the window's own surface, scaled here, and
// only the parts that were drawn since the last frame are painted and sent.
#include "platform/common/screen.h"
#include "platform/video/window_state.h"
#include "platform/video/window_view.h"

// Brings the 640 x 480 picture of palette indices to the window. The surface is fetched only when
// none is held, and the colour tables are rebuilt with it, since they depend on its pixel format.
// Each frame then takes the list of changed rectangles and paints either the whole window or just
// those, before handing the result to SDL. Without a surface a frame does nothing and leaves the
// changes to be taken later.
bool window_get_surface() {
  if (window.surf) return true;
  window.surf = SDL_GetWindowSurface(window.win);
  if (!window.surf) return false;
  for (int i = 0; i < 16; ++i) {
    uint32_t c = screen_palette[i];
    window.lut[i] = SDL_MapRGB(window.surf->format, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
  }
  window.bar = SDL_MapRGB(window.surf->format, uint8_t(window_bar_rgb >> 16),
                          uint8_t(window_bar_rgb >> 8), uint8_t(window_bar_rgb));
  return true;
}

void window_present(uint64_t now) {
  if (!window_get_surface()) return;
  window.last_present = now;
  window.shown_version = screen_version();
  screen_rect rects[48];
  // Taking the list comes before the choice of path, so a whole paint uses up the pending
  // rectangles too. A negative n asks for a whole paint.
  int n = screen_take_dirty(rects, 48);
  window_view view = window_fit(window.surf->w, window.surf->h);
  if (window.surf->format->BytesPerPixel != 4) {
    // An uncommon display depth: SDL converts and scales the whole screen.
    SDL_FillRect(window.surf, nullptr, window.bar);
    SDL_Rect dst{view.x, view.y, screen_w * view.scale, screen_h * view.scale};
    SDL_BlitScaled(window.src8, nullptr, window.surf, &dst);
    SDL_UpdateWindowSurface(window.win);
    window.repaint = false;
    return;
  }
  if (window.repaint || n < 0) {
    // The fill covers the picture's area as well, so it must come before the picture, and before
    // the lock, as SDL draws into unlocked surfaces.
    SDL_FillRect(window.surf, nullptr, window.bar);
    if (SDL_MUSTLOCK(window.surf)) SDL_LockSurface(window.surf);
    window_paint(screen_pixels(), window.surf->pixels, window.surf->pitch, window.surf->w,
                 window.surf->h, view, 0, 0, screen_w - 1, screen_h - 1, window.lut);
    if (SDL_MUSTLOCK(window.surf)) SDL_UnlockSurface(window.surf);
    SDL_UpdateWindowSurface(window.win);
    window.repaint = false;
    return;
  }
  if (SDL_MUSTLOCK(window.surf)) SDL_LockSurface(window.surf);
  SDL_Rect sent[48];
  int m = 0;
  for (int i = 0; i < n; ++i) {
    window_area a = window_paint(screen_pixels(), window.surf->pixels, window.surf->pitch,
                                 window.surf->w, window.surf->h, view, rects[i].x0, rects[i].y0,
                                 rects[i].x1, rects[i].y1, window.lut);
    // A rectangle wholly outside a small window comes back with w = 0 and is dropped. Each
    // rectangle adds at most one entry, so sent needs no more room than rects.
    if (a.w > 0) sent[m++] = SDL_Rect{a.x, a.y, a.w, a.h};
  }
  if (SDL_MUSTLOCK(window.surf)) SDL_UnlockSurface(window.surf);
  if (m > 0) SDL_UpdateWindowSurfaceRects(window.win, sent, m);
}
