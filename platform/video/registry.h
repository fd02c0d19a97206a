// SPDX-License-Identifier: MIT
// The video backends, by name.  --video and --help are made from this list; --video auto takes
// the first that is usable.
#pragma once
#include "platform/video/backend.h"

int video_backends();
const video_backend* video_backend_at(int i);
const video_backend* video_backend_named(const char* name);
const video_backend* video_auto();  // the first usable one
