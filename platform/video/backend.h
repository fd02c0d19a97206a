// SPDX-License-Identifier: MIT
// What a video backend provides.  The core never sees a backend: it calls initgraph and the
// drawing calls (platform/graphics.h), and those reach whichever backend the driver chose at
// start-up.  A new backend is one file in this room that fills in one of these tables, plus one
// line in the room's registry (registry.cpp); docs/architecture.md has the recipe.  Failures
// are reported as platform/port/backend.h says.
#pragma once

// Where the screen is shown.  The screen itself (platform/common/screen.h) is the same for all: a
// backend only shows it, and may feed the keyboard (key_push) and the simulated glove
// (platform/events/steer.h) from its own input.
struct video_backend {
  const char* name;  // --video NAME
  const char* help;  // one line for --help
  bool (*usable)();  // could it open now (for --video auto)?  null: always
  int (*open)();     // called by initgraph; 0 when the screen is up
  void (*idle)();    // inside long waits: show what changed, take input; keep it short
  void (*title)(const char* utf8, const char* ascii);  // the run's state in a line; may be null
  void (*close)();                                     // safe to call twice

  // Optional: what --help says of it after the options, as paragraphs and two-column rows
  // (the window's mouse table), so that a build without the backend does not print them.
  void (*more_help)(void (*paragraph)(const char* text),
                    void (*row)(const char* left, const char* right)) = nullptr;
  // Optional: after usable() said no, why, in a few words ("cannot connect to the display :9"),
  // when there was something to try; null when there was nothing (no display named).
  const char* (*why_unusable)() = nullptr;
};

// The backend that initgraph opens.
void graphics_use(const video_backend* backend);
bool graphics_ready();
void graphics_reset();  // for tests: no backend, not started, white, as at load
