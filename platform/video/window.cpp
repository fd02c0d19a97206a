// SPDX-License-Identifier: MIT
// The screen in an SDL2 window.  Everything happens inside the clock's long waits (idle): the
// events are pumped there, keys go to the keyboard queue, the pointer steers the simulated glove
// (platform/steer.h), and a frame is presented when the screen changed, at most at the display's
// refresh rate.
//
// The picture goes straight into the window's own surface, scaled here, and only the parts that
// were drawn since the last frame are painted and sent: a sample changes a few thin lines, so a
// frame costs microseconds instead of a full-window copy through a renderer.
//
// A display that goes away ends the run as a hang-up (window_x11.cpp); after that nothing here
// calls SDL again.
#include <SDL2/SDL.h>
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/steer.h"
#include "platform/video/window_held.h"
#include "platform/video/window_icon.h"
#include "platform/video/window_input.h"
#include "platform/video/window_x11.h"
#include "platform/wallclock.h"

namespace {

constexpr uint64_t ms = 1000000;
constexpr uint64_t pump_ns = 1 * ms;  // events are looked at this often at most
// The clock may sleep past several poll waits: events wait no longer than this, and a changed
// screen no longer than its frame.
constexpr uint64_t events_ns = 20 * ms;

SDL_Window* win;
SDL_Surface* surf;  // the window's; fetched again after every resize
SDL_Surface* src8;  // the screen as an 8-bit surface, for windows that are not 32-bit
uint32_t lut[16];   // in the surface's pixel format
uint32_t bar;       // the bars around the picture, in the surface's pixel format

uint64_t frame_ns = 1000000000 / 60;
uint64_t last_pump, last_present;
uint32_t shown_version;
bool repaint;  // the whole window must be painted: first frame, resized, exposed, cleared
bool close_sent;

// The title: the status's, then what moves the glove.
char title[400];
char status_title[320], status_ascii[320];

// The pointer as the glove.  A pointer that merely lies over the picture when it appears takes
// nothing over: the glove is the mouse's once the pointer moves there, or a button or the wheel
// is used.
int steer_z;
bool steering;
int steer_x, steer_y, steer_code;
bool resend;     // z changed: send the hand again even where the pointer stands still
bool seen_off;   // the pointer has been seen off the picture since the window opened
bool rest_seen;  // where the pointer lay over the picture when first seen there
int rest_x, rest_y;

// SDL's X11 title goes through Xlib's locale conversion: in the program's "C" locale a UTF-8
// title comes out garbled (and _NET_WM_NAME is not set at all).  So the title is set with the
// user's LC_CTYPE for the moment of the call, and uses dashes of its own when that is no UTF-8.
// WM_NAME is set again in the text every X client reads (window_x11.cpp).
void set_title(const char* utf8_title, const char* ascii_title) {
  char prev[64];
  const char* cur = setlocale(LC_CTYPE, nullptr);
  snprintf(prev, sizeof prev, "%s", cur ? cur : "C");
  bool utf8 = setlocale(LC_CTYPE, "") && strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  SDL_SetWindowTitle(win, utf8 ? utf8_title : ascii_title);
  window_x11_title(utf8 ? utf8_title : ascii_title);
  setlocale(LC_CTYPE, prev);
}

// "mouse" while the pointer steers the simulated glove, "own motion" while it moves on its own;
// nothing when no glove follows a pointer (a scenario, a real glove).
void show_title() {
  char t[sizeof title], ascii[sizeof title];
  const char* driver = !steer_followed() ? nullptr : steering ? "mouse" : "own motion";
  if (driver) {
    snprintf(t, sizeof t, "%s \u2014 %s", status_title, driver);
    snprintf(ascii, sizeof ascii, "%s - %s", status_ascii, driver);
  } else {
    snprintf(t, sizeof t, "%s", status_title);
    snprintf(ascii, sizeof ascii, "%s", status_ascii);
  }
  if (strcmp(t, title) == 0) return;
  snprintf(title, sizeof title, "%s", t);
  set_title(t, ascii);
}

void title_window(const char* utf8_title, const char* ascii_title) {
  if (!win) return;
  snprintf(status_title, sizeof status_title, "%s", utf8_title);
  snprintf(status_ascii, sizeof status_ascii, "%s", ascii_title);
  show_title();
}

// The surface, and the palette in its format; null when the window has none (minimised).
bool get_surface() {
  if (surf) return true;
  surf = SDL_GetWindowSurface(win);
  if (!surf) return false;
  for (int i = 0; i < 16; ++i) {
    uint32_t c = screen_palette[i];
    lut[i] = SDL_MapRGB(surf->format, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
  }
  bar = SDL_MapRGB(surf->format, uint8_t(window_bar_rgb >> 16), uint8_t(window_bar_rgb >> 8),
                   uint8_t(window_bar_rgb));
  return true;
}

void present(uint64_t now) {
  if (!get_surface()) return;
  last_present = now;
  shown_version = screen_version();
  screen_rect rects[48];
  int n = screen_take_dirty(rects, 48);
  window_view view = window_fit(surf->w, surf->h);
  if (surf->format->BytesPerPixel != 4) {
    // An uncommon display depth: SDL converts and scales the whole screen.
    SDL_FillRect(surf, nullptr, bar);
    SDL_Rect dst{view.x, view.y, screen_w * view.scale, screen_h * view.scale};
    SDL_BlitScaled(src8, nullptr, surf, &dst);
    SDL_UpdateWindowSurface(win);
    repaint = false;
    return;
  }
  if (repaint || n < 0) {
    SDL_FillRect(surf, nullptr, bar);
    if (SDL_MUSTLOCK(surf)) SDL_LockSurface(surf);
    window_paint(screen_pixels(), surf->pixels, surf->pitch, surf->w, surf->h, view, 0, 0,
                 screen_w - 1, screen_h - 1, lut);
    if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
    SDL_UpdateWindowSurface(win);
    repaint = false;
    return;
  }
  if (SDL_MUSTLOCK(surf)) SDL_LockSurface(surf);
  SDL_Rect sent[48];
  int m = 0;
  for (int i = 0; i < n; ++i) {
    window_area a = window_paint(screen_pixels(), surf->pixels, surf->pitch, surf->w, surf->h, view,
                                 rects[i].x0, rects[i].y0, rects[i].x1, rects[i].y1, lut);
    if (a.w > 0) sent[m++] = SDL_Rect{a.x, a.y, a.w, a.h};
  }
  if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
  if (m > 0) SDL_UpdateWindowSurfaceRects(win, sent, m);
}

// The pointer over the picture steers the glove; anywhere else it does not.  touched: a button
// or the wheel was used, which takes the glove over wherever the pointer has been.
void update_steer(bool touched) {
  int mx, my;
  uint32_t b = SDL_GetMouseState(&mx, &my);
  window_steer s{false, 0, 0};
  if (SDL_GetMouseFocus() == win) {
    int w, h;
    SDL_GetWindowSize(win, &w, &h);
    if (surf) w = surf->w, h = surf->h;
    s = window_pointer(mx, my, window_fit(w, h));
  }
  if (!s.active) {
    if (steering) steer_release();
    steering = false;
    seen_off = true;
    show_title();
    return;
  }
  if (!steering && !touched && !seen_off) {
    // The window system reports a pointer it finds under a new window as a motion too: only
    // one away from where it lay is the user's.  A pointer that comes from off the picture
    // was moved there.
    if (!rest_seen || (mx == rest_x && my == rest_y)) {
      rest_seen = true;
      rest_x = mx;
      rest_y = my;
      return;
    }
  }
  int code = window_button_code(b & SDL_BUTTON_LMASK, b & SDL_BUTTON_MMASK, b & SDL_BUTTON_RMASK);
  if (steering && !resend && s.x == steer_x && s.y == steer_y && code == steer_code) return;
  resend = false;
  steering = true;
  steer_x = s.x;
  steer_y = s.y;
  steer_code = code;
  steer_set(s.x, s.y, steer_z, code);
  show_title();
}

void closed() {
  if (close_sent) return;
  close_sent = true;
  key_push(&window_close_code, 1);
}

void pump() {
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
        int z = window_wheel_z(steer_z, n);
        if (z != steer_z) {
          steer_z = z;
          resend = true;  // sends the new z at once
        }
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
            surf = nullptr;  // the old surface is gone with the old size
            repaint = true;
            pointer = true;
            break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
            repaint = true;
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

void teardown() {
  bool lost = window_x11_lost();
  window_x11_closing();
  if (!lost) {
    if (src8) SDL_FreeSurface(src8);
    if (win) SDL_DestroyWindow(win);
  }
  src8 = nullptr;
  surf = nullptr;
  win = nullptr;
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
  win = SDL_CreateWindow("glovescope", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         screen_w * scale, screen_h * scale, SDL_WINDOW_RESIZABLE);
  if (win) {
    src8 = SDL_CreateRGBSurfaceWithFormatFrom(screen_pixels_mut(), screen_w, screen_h, 8, screen_w,
                                              SDL_PIXELFORMAT_INDEX8);
  }
  if (src8) {
    SDL_Color colours[16];
    for (int i = 0; i < 16; ++i) {
      uint32_t c = screen_palette[i];
      colours[i] = SDL_Color{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255};
    }
    SDL_SetPaletteColors(src8->format->palette, colours, 0, 16);
  }
  if (!src8 || !get_surface()) {
    fprintf(stderr, "glovescope: window: %s\n", SDL_GetError());
    teardown();
    return 1;
  }
  window_x11_watch(win);
  window_held_start(win);
  window_icon_set(win);
  SDL_StopTextInput();
  SDL_SetWindowMinimumSize(win, 160, 120);
  SDL_DisplayMode mode;
  int display = SDL_GetWindowDisplayIndex(win);
  int hz = 60;
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  frame_ns = 1000000000ull / uint64_t(hz);
  repaint = true;
  close_sent = false;
  steering = resend = rest_seen = seen_off = false;
  steer_z = 0;
  title[0] = 0;
  snprintf(status_title, sizeof status_title, "glovescope");
  snprintf(status_ascii, sizeof status_ascii, "glovescope");
  uint64_t now = clock_wall_ns();
  pump();
  present(now);
  last_pump = now;
  return 0;
}

void idle_window() {
  if (!win) return;
  uint64_t now = clock_wall_ns();
  if (now - last_pump >= pump_ns) {
    last_pump = now;
    pump();
    if ((repaint || screen_version() != shown_version) && now - last_present >= frame_ns) {
      present(now);
    }
  }
  clock_wake_by(last_pump + events_ns);
  if (repaint || screen_version() != shown_version) clock_wake_by(last_present + frame_ns);
}

void close_window() {
  if (!win) return;
  if (steering) steer_release();
  steering = false;
  teardown();
}

char unusable_why[512];  // why window_usable said no, "" when no display was named

bool window_usable() {
  unusable_why[0] = 0;
  if (!display_named()) return false;
  set_hints();
  bool ok = init_video(unusable_why, sizeof unusable_why);
  if (ok && SDL_GetNumVideoDisplays() <= 0)
    snprintf(unusable_why, sizeof unusable_why, "the display has no screen");
  ok = ok && SDL_GetNumVideoDisplays() > 0;
  if (ok) unusable_why[0] = 0;
  SDL_Quit();
  return ok;
}

const char* window_why_unusable() {
  return unusable_why[0] ? unusable_why : nullptr;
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
    .title = title_window,
    .close = close_window,
    .more_help = window_help,
    .why_unusable = window_why_unusable,
};
