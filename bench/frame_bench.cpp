// SPDX-License-Identifier: MIT
// Frames for the window: the screen's indices painted as 32-bit pixels at the window's scale,
// on their own and together with showing them in a real window.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/common/screen.h"
#include "platform/video/window_input.h"

// Painting the whole screen into a window-sized buffer at scale 1 and 2 (a repaint after a
// clear, a resize or an expose).
static void BM_FullRepaint(benchmark::State& state) {
  int scale = int(state.range(0));
  uint32_t lut[16];
  for (int i = 0; i < 16; ++i) lut[i] = 0xff000000u | screen_palette[i];
  int w = screen_w * scale, h = screen_h * scale;
  std::vector<uint32_t> out(size_t(w) * size_t(h));
  window_view v{scale, 0, 0};
  for (auto _ : state) {
    window_paint(screen_pixels(), out.data(), w * 4, w, h, v, 0, 0, screen_w - 1, screen_h - 1,
                 lut);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Converting and showing frames in a real window (needs a display; skipped without one): the
// whole screen, and what one sample changes (the erase bar, two dashes, two box outlines).
static void BM_WindowFrame(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  int scale = int(state.range(0));
  bool whole = state.range(1) == 1;
  SDL_Window* win =
      SDL_CreateWindow("glovescope bench", 0, 0, screen_w * scale, screen_h * scale, 0);
  SDL_Surface* surf = win ? SDL_GetWindowSurface(win) : nullptr;
  if (!surf || surf->format->BytesPerPixel != 4) {
    state.SkipWithError("no 32-bit window surface");
    SDL_Quit();
    return;
  }
  uint32_t lut[16];
  for (int i = 0; i < 16; ++i) {
    uint32_t c = screen_palette[i];
    lut[i] = SDL_MapRGB(surf->format, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
  }
  window_view v = window_fit(surf->w, surf->h);
  const int sample[][4] = {{100, 0, 101, 479},   {100, 200, 101, 200}, {101, 220, 102, 220},
                           {290, 210, 350, 210}, {350, 210, 350, 270}, {290, 270, 350, 270},
                           {290, 210, 290, 270}, {292, 212, 352, 212}, {352, 212, 352, 272},
                           {292, 272, 352, 272}, {292, 212, 292, 272}};
  for (auto _ : state) {
    if (whole) {
      window_paint(screen_pixels(), surf->pixels, surf->pitch, surf->w, surf->h, v, 0, 0,
                   screen_w - 1, screen_h - 1, lut);
      SDL_UpdateWindowSurface(win);
    } else {
      SDL_Rect sent[11];
      int n = 0;
      for (const auto& r : sample) {
        window_area a = window_paint(screen_pixels(), surf->pixels, surf->pitch, surf->w, surf->h,
                                     v, r[0], r[1], r[2], r[3], lut);
        sent[n++] = SDL_Rect{a.x, a.y, a.w, a.h};
      }
      SDL_UpdateWindowSurfaceRects(win, sent, n);
    }
  }
  SDL_DestroyWindow(win);
  SDL_Quit();
}
BENCHMARK(BM_WindowFrame)
    ->ArgNames({"scale", "whole"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMicrosecond);
