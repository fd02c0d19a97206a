// SPDX-License-Identifier: MIT
// No screen at all: the picture lives in memory only, for --screenshot and the tests.  The
// simplest video backend, and the one to copy.
#include "platform/video/backend.h"

static int open_headless() {
  return 0;
}
static void idle_headless() {}
static void close_headless() {}

extern const video_backend video_headless = {
    .name = "headless",
    .help = "no window, the picture in memory only: for --screenshot",
    .usable = nullptr,
    .open = open_headless,
    .idle = idle_headless,
    .title = nullptr,
    .close = close_headless,
};
