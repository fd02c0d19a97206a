// SPDX-License-Identifier: MIT
// The window's X connection, watched: a display that goes away (the server killed, the client
// killed with xkill) or a window destroyed by another client ends the run as a hang-up.
#pragma once

struct SDL_Window;
union SDL_Event;

void window_x11_watch(SDL_Window* win);     // after the window opened; nothing unless on X11
void window_x11_event(const SDL_Event& e);  // each event pumped: notices the window destroyed
void window_x11_closing();  // the teardown begins: from here on a loss only ends the process
void window_x11_unwatch();  // after the window is destroyed, before SDL_Quit
bool window_x11_lost();     // SDL must not be called again: it would call into a dead Xlib
// The title as WM_NAME too, in the text every X client can read (STRING, or COMPOUND_TEXT
// beyond Latin-1), after SDL set it: SDL sets _NET_WM_NAME, and WM_NAME in the locale's own
// encoding, which tools that read WM_NAME (xdotool search --name) cannot decode.  Called with
// the title's locale in force; nothing unless on X11.
void window_x11_title(const char* title);
