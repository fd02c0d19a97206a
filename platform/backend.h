// SPDX-License-Identifier: MIT
// What a backend provides.  The core never sees a backend: it calls port_write, initgraph and
// the rest, and those reach whichever backend the driver chose at start-up.  A new backend is
// one file in its room (platform/port/, platform/video/) that fills in one of these tables, plus
// one line in that room's registry; docs/architecture.md has the recipe.
//
// How a failure is reported, by backends, by the taps (platform/taps/) and by the scenario
// loader alike: the call returns false (or, where the caller ends the run with it, the exit
// status, 0 meaning success) and fills `char* err, size_t errlen` with one line for the user,
// starting "glovescope: " and saying the way out, with no newline.  The caller prints it as it
// is; nothing is printed where the failure happened.
#pragma once
#include <cstddef>
#include <cstdint>

// What a port's news may say besides a unit.
inline constexpr uint64_t port_news_on_write = UINT64_MAX;  // nothing until the program writes
// Nothing ever again, whatever the program writes (a scenario played to its end): only a key
// can end the run, and the clock sleeps until one comes.
inline constexpr uint64_t port_news_never = UINT64_MAX - 1;
// Nothing until the port's input brings it (the bridge's samples, which come in real time):
// virtual time then keeps in step with the wall clock, and a sleep ends when input comes.
inline constexpr uint64_t port_news_on_input = UINT64_MAX - 2;

// The printer port's two registers.  Every field is required but the last.
struct port_backend {
  const char* name;   // --port NAME, or --port NAME:ARG
  const char* forms;  // how --port writes it, '|' between: "ppdev:/dev/parportN|/dev/parportN"
  const char* help;   // one line for --help
  bool takes_paths;   // a bare absolute path (--port /dev/parport0) chooses this backend
  bool hardware;      // real lines: every wait must last at least its length in real time

  // Gets ARG ("" when none was given).  Returns 0, or fills err (as above) and returns the
  // exit status to end with.
  int (*open)(const char* arg, char* err, size_t errlen);
  void (*write_data)(uint8_t value);  // the data register: the clock and latch lines
  uint8_t (*read_status)();           // the status register: bit 4 is the data line
  void (*close)();                    // after the last write; safe to call twice

  // Optional, for virtual lines: the unit at which the port may next say something new, or
  // port_news_on_write, or port_news_never, or port_news_on_input.  The clock sleeps only up
  // to there.
  uint64_t (*news)() = nullptr;

  // Optional, for --probe: the ports of this kind that this machine has, each told to `found`
  // as --port takes it ("/dev/parport0") with a few words on its state ("free", "in use by
  // lp0", "permission denied: ..."); nothing when it has none.  It may look, never claim,
  // write or change anything.
  void (*scan)(void (*found)(const char* port, const char* about)) = nullptr;

  // Optional, for virtual lines fed from a device: the descriptor the clock's sleeps watch
  // (-1: none now), and what takes what has come, called in the long waits only, never
  // inside a byte read.
  int (*input_fd)() = nullptr;
  void (*input_take)() = nullptr;
  // Optional: the port's piece of the status line (platform/taps/status.h's status_field).
  size_t (*status)(char* out, size_t n) = nullptr;
};

// Where the screen is shown.  The screen itself (platform/screen.h) is the same for all: a
// backend only shows it, and may feed the keyboard (key_push) and the simulated glove
// (platform/steer.h) from its own input.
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

// Opens the backend and makes it the port; on failure the port stays closed.  Returns what the
// backend's open returned.
int port_open(const port_backend* backend, const char* arg, char* err, size_t errlen);
void port_close();
const port_backend* port_current();
void port_reset();  // for tests: no port, as at load (the backend is not closed)

// The backend that initgraph opens.
void graphics_use(const video_backend* backend);
bool graphics_ready();
void graphics_reset();  // for tests: no backend, not started, white, as at load
