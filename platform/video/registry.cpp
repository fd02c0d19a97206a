// SPDX-License-Identifier: MIT
#include "platform/video/registry.h"

#include <cstring>

// One line per backend, in the order that --help lists them and --video auto tries them.
#define VIDEO_BACKENDS(X) \
  X(video_window)         \
  X(video_headless)

#define DECLARE(b) extern const video_backend b;
#define ENTRY(b) &b,
VIDEO_BACKENDS(DECLARE)
static const video_backend* const all[] = {VIDEO_BACKENDS(ENTRY)};

int video_backends() {
  return int(sizeof all / sizeof all[0]);
}

const video_backend* video_backend_at(int i) {
  return i >= 0 && i < video_backends() ? all[i] : nullptr;
}

const video_backend* video_backend_named(const char* name) {
  for (const video_backend* b : all)
    if (!strcmp(b->name, name)) return b;
  return nullptr;
}

const video_backend* video_auto() {
  for (const video_backend* b : all)
    if (!b->usable || b->usable()) return b;
  return nullptr;
}
