// SPDX-License-Identifier: MIT
// A lost X display is the window's hang-up.  Xlib's own answer to a broken connection is its
// message and exit(1) from inside whatever call noticed it; the teardown at exit then calls into
// the dead connection again, which repeats the message or waits for ever.  A window destroyed by
// another client ends the same way through a protocol error.  Here either becomes what SIGHUP
// does, at once, from inside the call that noticed: one line, the lines low, the files complete,
// status 129, and nothing of SDL or Xlib called again.  The window calls SDL only at start-up
// and inside the long waits, where a signal is acted on too, so ending there is as safe.  The
// I/O error handler must not return: Xlib exits when it does.
#include "platform/video/window_x11.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/common/signals.h"

namespace {

Display* display;  // null: not watching
Window xwin;
XIOErrorHandler prev_io;
XErrorHandler prev_error;
bool lost, closing;

[[noreturn]] void hang_up(Display* d, const char* why) {
  if (lost) _exit(128 + SIGHUP);  // lost again while ending: nothing more can be done safely
  lost = true;
  fprintf(stderr, "glovescope: lost the display %s%s\n", DisplayString(d), why);
  // In the teardown the files are complete already, and exit is under way.
  if (closing) _exit(128 + SIGHUP);
  raise(SIGHUP);   // noted as the hang-up of a lost terminal is,
  signal_check();  // and acted on at once: the driver's end of the run, which does not return
  exit(128 + SIGHUP);
}

int on_io_error(Display* d) {
  hang_up(d, "");
}

int on_error(Display* d, XErrorEvent* e) {
  bool ours = d == display && e->resourceid == xwin &&
              (e->error_code == BadWindow || e->error_code == BadDrawable);
  if (ours && !closing) hang_up(d, " (the window was destroyed)");
  if (ours) return 0;  // the teardown's own requests on a window already gone
  return prev_error ? prev_error(d, e) : 0;
}

}  // namespace

void window_x11_watch(SDL_Window* win) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return;
  display = info.info.x11.display;
  xwin = info.info.x11.window;
  lost = closing = false;
  prev_io = XSetIOErrorHandler(on_io_error);
  prev_error = XSetErrorHandler(on_error);
  // Every X event also as an SDL event, for the window's DestroyNotify, which SDL ignores: a
  // window destroyed while nothing is drawn raises no error to notice it by.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void window_x11_event(const SDL_Event& e) {
  if (!display || e.type != SDL_SYSWMEVENT || e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type == DestroyNotify && x.xdestroywindow.window == xwin && !closing)
    hang_up(display, " (the window was destroyed)");
}

void window_x11_closing() {
  closing = true;
}

void window_x11_unwatch() {
  if (!display) return;
  display = nullptr;
  if (lost) return;  // on the way out already: Xlib's state after the loss is best left alone
  XSetIOErrorHandler(prev_io);
  XSetErrorHandler(prev_error);
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

bool window_x11_lost() {
  return lost;
}

void window_x11_title(const char* title) {
  if (!display || lost) return;
  char* list[] = {const_cast<char*>(title)};
  XTextProperty text{};
  // Characters the locale cannot carry would be dropped: then the plain text as it is.
  int rc = Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &text);
  if (rc != Success) {
    if (text.value) XFree(text.value);
    text = XTextProperty{};
    if (!XStringListToTextProperty(list, 1, &text)) return;
  }
  XSetTextProperty(display, xwin, &text, XA_WM_NAME);
  XFree(text.value);
}
