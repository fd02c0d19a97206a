// SPDX-License-Identifier: MIT
// The window's title: the status's, then what moves the glove.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/events/steer.h"
#include "platform/video/window_state.h"
#include "platform/video/window_x11.h"

namespace {

// SDL's X11 title goes through Xlib's locale conversion: in the program's "C" locale a UTF-8
// title comes out garbled (and _NET_WM_NAME is not set at all).  So the title is set with the
// user's LC_CTYPE for the moment of the call, and uses dashes of its own when that is no UTF-8.
// WM_NAME is set again in the text every X client reads (window_x11.cpp).
void set_title(const char* utf8_title, const char* ascii_title) {
  char prev[64];
  const char* cur = setlocale(LC_CTYPE, nullptr);
  snprintf(prev, sizeof prev, "%s", cur ? cur : "C");
  bool utf8 = setlocale(LC_CTYPE, "") && strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  SDL_SetWindowTitle(window.win, utf8 ? utf8_title : ascii_title);
  window_x11_title(utf8 ? utf8_title : ascii_title);
  setlocale(LC_CTYPE, prev);
}

}  // namespace

// "mouse" while the pointer steers the simulated glove, "own motion" while it moves on its own;
// nothing when no glove follows a pointer (a scenario, a real glove).
void window_show_title() {
  char t[sizeof window.title], ascii[sizeof window.title];
  const char* driver = !steer_followed() ? nullptr : window.steer.steering ? "mouse" : "own motion";
  if (driver) {
    snprintf(t, sizeof t, "%s \u2014 %s", window.status_title, driver);
    snprintf(ascii, sizeof ascii, "%s - %s", window.status_ascii, driver);
  } else {
    snprintf(t, sizeof t, "%s", window.status_title);
    snprintf(ascii, sizeof ascii, "%s", window.status_ascii);
  }
  if (strcmp(t, window.title) == 0) return;
  snprintf(window.title, sizeof window.title, "%s", t);
  set_title(t, ascii);
}

void window_title_status(const char* utf8_title, const char* ascii_title) {
  if (!window.win) return;
  snprintf(window.status_title, sizeof window.status_title, "%s", utf8_title);
  snprintf(window.status_ascii, sizeof window.status_ascii, "%s", ascii_title);
  window_show_title();
}
