// SPDX-License-Identifier: MIT
// The window's events: keys to the keyboard queue, the pointer to the simulated glove
// (platform/events/steer.h), a close as Escape, a resize or an exposure as a frame to paint whole.
#include "platform/events/steer.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/window_held.h"
#include "platform/video/window_state.h"
#include "platform/video/window_x11.h"

namespace {

// The pointer over the picture steers the glove; anywhere else it does not.  touched: a button
// or the wheel was used, which takes the glove over wherever the pointer has been.
void update_steer(bool touched) {
  int mx, my;
  uint32_t b = SDL_GetMouseState(&mx, &my);
  window_steer at{false, 0, 0};
  if (SDL_GetMouseFocus() == window.win) {
    int w, h;
    SDL_GetWindowSize(window.win, &w, &h);
    if (window.surf) w = window.surf->w, h = window.surf->h;
    at = window_pointer(mx, my, window_fit(w, h));
  }
  int code = window_button_code(b & SDL_BUTTON_LMASK, b & SDL_BUTTON_MMASK, b & SDL_BUTTON_RMASK);
  window_steering& s = window.steer;
  window_steering_step step = window_steering_look(s, at, mx, my, code, touched);
  if (step.release) steer_release();
  if (step.set) steer_set(s.x, s.y, s.z, s.code);
  if (step.title) window_show_title();
}

void closed() {
  if (window.close_sent) return;
  window.close_sent = true;
  key_push(&window_close_code, 1);
}

}  // namespace

void window_pump() {
  bool pointer = false, touched = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    window_x11_event(e);
    window_held_event(e);
    switch (e.type) {
      case SDL_QUIT:
        closed();
        break;
      case SDL_KEYDOWN: {
        // Only a key that goes down while the window has the focus: not its repeats, not a key
        // already held when the window opened or got the focus (its repeats would look new).
        if (window_held_stale() || e.key.repeat) break;
        uint16_t m = e.key.keysym.mod;
        int mods = ((m & KMOD_SHIFT) ? window_mod_shift : 0) |
                   ((m & KMOD_CAPS) ? window_mod_caps : 0) |
                   ((m & KMOD_CTRL) ? window_mod_ctrl : 0);
        uint8_t codes[2];
        int n = window_key_codes(e.key.keysym.sym, mods, codes);
        if (n > 0) key_push(codes, n);
        break;
      }
      case SDL_MOUSEMOTION:
        pointer = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        pointer = touched = true;
        break;
      case SDL_MOUSEWHEEL: {
        int n = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) n = -n;
        window_steering_wheel(window.steer, n);
        pointer = touched = true;
        break;
      }
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            closed();
            break;
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_RESTORED:
            window.surf = nullptr;  // the old surface is gone with the old size
            window.repaint = true;
            pointer = true;
            break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
            window.repaint = true;
            pointer = true;  // the picture may have moved under the pointer
            break;
          case SDL_WINDOWEVENT_ENTER:
          case SDL_WINDOWEVENT_LEAVE:
            pointer = true;
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }
  if (pointer) update_steer(touched);
}
