// SPDX-License-Identifier: MIT
// The screen in an SDL2 window.  Everything happens inside the clock's long waits (idle): the
// events are pumped there, keys go to the keyboard queue, the pointer steers the simulated glove
// (platform/events/steer.h), and a frame is presented when the screen changed, at most at the
// display's refresh rate.
//
// This file is its life cycle: the display found, the window opened, its long waits, its end.
// Its state is one struct (window_state.h), which its painting (window_paint.cpp), its events
// (window_events.cpp) and its title (window_title.cpp) share; the pointer as the glove is pure
// functions of its own (window_steering.cpp).
//
// A display that goes away ends the run as a hang-up (window_x11.cpp); after that nothing here
// calls SDL again.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/common/screen.h"
#include "platform/common/wallclock.h"
#include "platform/events/steer.h"
#include "platform/video/backend.h"
#include "platform/video/window_held.h"
#include "platform/video/window_icon.h"
#include "platform/video/window_input.h"
#include "platform/video/window_state.h"
#include "platform/video/window_x11.h"

namespace {

constexpr uint64_t ms = 1000000;
constexpr uint64_t pump_ns = 1 * ms;  // events are looked at this often at most
// The clock may sleep past several poll waits: events wait no longer than this, and a changed
// screen no longer than its frame.
constexpr uint64_t events_ns = 20 * ms;

}  // namespace

window_state window;

void window_reset() {
  window = window_state{};
}

namespace {

void teardown() {
  bool lost = window_x11_lost();
  window_x11_closing();
  if (!lost) {
    if (window.src8) SDL_FreeSurface(window.src8);
    if (window.win) SDL_DestroyWindow(window.win);
  }
  window.src8 = nullptr;
  window.surf = nullptr;
  window.win = nullptr;
  window_x11_unwatch();
  if (!lost) SDL_Quit();
}

// SDL falls back to drivers without a screen (offscreen, dummy) or one that takes over the console
// (KMSDRM) when no desktop answers.  Unless SDL_VIDEODRIVER names a driver, only a desktop
// display counts: X11 when DISPLAY is set, Wayland when WAYLAND_DISPLAY is.
bool env_set(const char* name) {
  const char* v = getenv(name);
  return v && *v;
}

bool display_named() {
  return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY") || env_set("SDL_VIDEODRIVER");
}

// SDL's video subsystem on a desktop display; false with `why` saying what failed: the displays
// tried by name, as the user set them, rather than SDL's "x11 not available".
bool init_video(char* why, size_t n) {
  if (env_set("SDL_VIDEODRIVER")) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    snprintf(why, n, "%s", SDL_GetError());
    return false;
  }
  const struct {
    const char *env, *driver, *what;
  } desktops[] = {{"DISPLAY", "x11", "the display"},
                  {"WAYLAND_DISPLAY", "wayland", "the Wayland display"}};
  size_t used = size_t(snprintf(why, n, "cannot connect to"));
  bool tried = false;
  for (const auto& d : desktops) {
    if (!env_set(d.env)) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, d.driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (used < n)
      used += size_t(
          snprintf(why + used, n - used, "%s %s %s", tried ? " or" : "", d.what, getenv(d.env)));
    tried = true;
  }
  if (!tried) snprintf(why, n, "no display (DISPLAY and WAYLAND_DISPLAY are unset)");
  return false;
}

void set_hints() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C in the terminal stays the program's
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // The window's surface straight to the display (shared memory on X11), not through a GL
  // texture: only the few changed rectangles travel, and no GL driver is loaded for it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
}

int open_window() {
  window_reset();
  set_hints();
  char why[512];
  if (!init_video(why, sizeof why)) {
    // The way out too: the graphics library's own message that follows on standard output
    // says only that graphics did not start.
    fprintf(
        stderr,
        "glovescope: window: %s; set DISPLAY to one that answers, or run with --video headless\n",
        why);
    SDL_Quit();
    return 1;
  }
  int scale = 1;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) scale = window_scale_for(usable.w, usable.h);
  window.win = SDL_CreateWindow("glovescope", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                screen_w * scale, screen_h * scale, SDL_WINDOW_RESIZABLE);
  if (window.win) {
    window.src8 = SDL_CreateRGBSurfaceWithFormatFrom(screen_pixels_mut(), screen_w, screen_h, 8,
                                                     screen_w, SDL_PIXELFORMAT_INDEX8);
  }
  if (window.src8) {
    SDL_Color colours[16];
    for (int i = 0; i < 16; ++i) {
      uint32_t c = screen_palette[i];
      colours[i] = SDL_Color{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255};
    }
    SDL_SetPaletteColors(window.src8->format->palette, colours, 0, 16);
  }
  if (!window.src8 || !window_get_surface()) {
    fprintf(stderr, "glovescope: window: %s\n", SDL_GetError());
    teardown();
    return 1;
  }
  window_x11_watch(window.win);
  window_held_start(window.win);
  window_icon_set(window.win);
  SDL_StopTextInput();
  SDL_SetWindowMinimumSize(window.win, 160, 120);
  SDL_DisplayMode mode;
  int display = SDL_GetWindowDisplayIndex(window.win);
  int hz = 60;
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  window.frame_ns = 1000000000ull / uint64_t(hz);
  window.repaint = true;
  snprintf(window.status_title, sizeof window.status_title, "glovescope");
  snprintf(window.status_ascii, sizeof window.status_ascii, "glovescope");
  uint64_t now = clock_wall_ns();
  window_pump();
  window_present(now);
  window.last_pump = now;
  return 0;
}

void idle_window() {
  if (!window.win) return;
  uint64_t now = clock_wall_ns();
  if (now - window.last_pump >= pump_ns) {
    window.last_pump = now;
    window_pump();
    if ((window.repaint || screen_version() != window.shown_version) &&
        now - window.last_present >= window.frame_ns) {
      window_present(now);
    }
  }
  clock_wake_by(window.last_pump + events_ns);
  if (window.repaint || screen_version() != window.shown_version)
    clock_wake_by(window.last_present + window.frame_ns);
}

void close_window() {
  if (!window.win) return;
  if (window.steer.steering) steer_release();
  window.steer.steering = false;
  teardown();
}

bool window_usable() {
  window.unusable_why[0] = 0;
  if (!display_named()) return false;
  set_hints();
  bool ok = init_video(window.unusable_why, sizeof window.unusable_why);
  if (ok && SDL_GetNumVideoDisplays() <= 0)
    snprintf(window.unusable_why, sizeof window.unusable_why, "the display has no screen");
  ok = ok && SDL_GetNumVideoDisplays() > 0;
  if (ok) window.unusable_why[0] = 0;
  SDL_Quit();
  return ok;
}

const char* window_why_unusable() {
  return window.unusable_why[0] ? window.unusable_why : nullptr;
}

// --help's lines after the options: the mouse as the glove, from the table the window works by.
void window_help(void (*paragraph)(const char*), void (*row)(const char*, const char*)) {
  paragraph(
      "The mouse wears the simulated glove (without a scenario) once the pointer moves over the "
      "window's picture; the title then says \"mouse\", else \"own motion\":");
  for (const window_control& c : window_controls) {
    char does[160];
    if (c.code >= 0)
      snprintf(does, sizeof does, "held: control code %d, %s", c.code, c.does);
    else
      snprintf(does, sizeof does, "%s", c.does);
    row(c.input, does);
  }
}

}  // namespace

extern const video_backend video_window = {
    .name = "window",
    .help = "a window on the desktop, X11 or Wayland",
    .usable = window_usable,
    .open = open_window,
    .idle = idle_window,
    .title = window_title_status,
    .close = close_window,
    .more_help = window_help,
    .why_unusable = window_why_unusable,
};
