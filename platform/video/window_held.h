// SPDX-License-Identifier: MIT
// Keys held from before: a key already down when the window opens or gets the focus (the Enter
// that started the program, a key held in another window) is no key press of the window's, and
// neither are the repeats the X server makes of it, which SDL takes for new presses since it
// never saw the key go down.  Nothing unless the window is on X11.
#pragma once

struct SDL_Window;
union SDL_Event;

void window_held_start(SDL_Window* win);     // after the window opened: the keys down now
void window_held_event(const SDL_Event& e);  // each event pumped, in order
// For the SDL_KEYDOWN just pumped: true when it comes from a key held from before.
bool window_held_stale();
