// SPDX-License-Identifier: MIT
// The window's icon: the one the package ships, drawn by the program itself at build time.
#pragma once

struct SDL_Window;

// Sets it when an installed icon, or the build's own, is there to be read; else leaves the
// window as the window manager shows it.
void window_icon_set(SDL_Window* win);
