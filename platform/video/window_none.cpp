// SPDX-License-Identifier: MIT
// The window in a build without SDL2: never usable, so --video auto runs headless, and
// --video window fails as it would on a machine with no display.
#include <cstdio>

#include "platform/video/backend.h"

static bool never() {
  return false;
}
static int open_none() {
  fprintf(stderr,
          "glovescope: window: this build has no window (built without SDL2); run with --video "
          "headless\n");
  return 1;
}
static void nothing() {}

extern const video_backend video_window = {
    .name = "window",
    .help = "a window on the desktop: not in this build",
    .usable = never,
    .open = open_none,
    .idle = nothing,
    .title = nullptr,
    .close = nothing,
};
