// The window: the screen shown in an SDL2 window, the keyboard and mouse read from it.
#pragma once
#include "platform/graphics.h"

extern const video_backend video_window;
bool window_display_reachable();
void window_set_port_name(const char* name);
