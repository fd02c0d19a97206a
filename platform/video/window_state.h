// SPDX-License-Identifier: MIT
// The window's whole state, in one place, and the steps its files share: its life cycle
// (window.cpp), its painting (window_paint.cpp), its events (window_events.cpp) and its title
// (window_title.cpp).  Only those include it.
#pragma once
#include <SDL2/SDL.h>

#include <cstdint>

#include "platform/video/window_steering.h"

struct window_state {
  SDL_Window* win = nullptr;
  SDL_Surface* surf = nullptr;  // the window's; fetched again after every resize
  SDL_Surface* src8 = nullptr;  // the screen as an 8-bit surface, for windows that are not 32-bit
  uint32_t lut[16] = {};        // in the surface's pixel format
  uint32_t bar = 0;             // the bars around the picture, in the surface's pixel format

  uint64_t frame_ns = 1000000000 / 60;
  uint64_t last_pump = 0, last_present = 0;
  uint32_t shown_version = 0;
  bool repaint = false;  // the whole window must be painted: first frame, resized, exposed, cleared
  bool close_sent = false;

  // The title: the status's, then what moves the glove.
  char title[400] = {};
  char status_title[320] = {}, status_ascii[320] = {};

  window_steering steer;  // the pointer as the glove

  char unusable_why[512] = {};  // why the window could not be used, "" when no display was named
};

extern window_state window;

// The state as at load: the window opens from it.
void window_reset();

// The surface, and the palette in its format; false when the window has none (minimised).
bool window_get_surface();
// A frame: what was drawn since the last one, or the whole window when it must be painted.
void window_present(uint64_t now);

// The events waiting: keys to the keyboard queue, the pointer to the glove, a close as Escape.
void window_pump();

// The title again, if the status's or what moves the glove changed it.
void window_show_title();
// The status's title: UTF-8, and in ASCII for a locale without it.
void window_title_status(const char* utf8_title, const char* ascii_title);
