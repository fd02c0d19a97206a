// SPDX-License-Identifier: MIT
// The X events behind SDL's: SDL reports each X event (with SDL_SYSWMEVENT enabled, as the
// window's X watch has it) just before the events it makes of it, so the KeyPress seen here is
// the one behind the SDL_KEYDOWN that follows.
#include "platform/video/window_held.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstring>

namespace {

Display* display;
char held[32];                  // X keycodes down at the start or the last focus, not yet released
bool released[256];             // a release of a held key has come since
unsigned long release_at[256];  // its X time: a repeat's release and press share it
bool stale;

bool bit(const char* keys, unsigned k) {
  return keys[k / 8] & (1 << (k % 8));
}

void take_held() {
  if (!display) return;
  XQueryKeymap(display, held);
  memset(released, 0, sizeof released);
}

}  // namespace

void window_held_start(SDL_Window* win) {
  display = nullptr;
  stale = false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return;
  display = info.info.x11.display;
  take_held();
}

void window_held_event(const SDL_Event& e) {
  if (!display || e.type != SDL_SYSWMEVENT || e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  stale = false;  // any other X event in between: the press before made no SDL_KEYDOWN
  if (x.type == FocusIn) {
    take_held();
  } else if (x.type == KeyRelease && x.xkey.keycode < 256 && bit(held, x.xkey.keycode)) {
    released[x.xkey.keycode] = true;
    release_at[x.xkey.keycode] = x.xkey.time;
  } else if (x.type == KeyPress && x.xkey.keycode < 256 && bit(held, x.xkey.keycode)) {
    unsigned k = x.xkey.keycode;
    if (released[k] && release_at[k] != x.xkey.time) {
      held[k / 8] = char(held[k / 8] & ~(1 << (k % 8)));  // let go and pressed again: a key
    } else {
      stale = true;
      released[k] = false;
    }
  }
}

bool window_held_stale() {
  bool was = stale;
  stale = false;
  return was;
}
