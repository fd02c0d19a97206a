// SPDX-License-Identifier: MIT
// What a port backend provides.  The core never sees a backend: it calls port_write and
// port_read (platform/port.h), and those reach whichever backend the driver chose at start-up.
// A new backend is one file in this room that fills in one of these tables, plus one line in
// the room's registry (registry.cpp); docs/architecture.md has the recipe.  The video
// backends' table is platform/video/backend.h.
//
// How a failure is reported, by backends, by the outputs (outputs/) and by the scenario
// loader alike: the call returns false (or, where the caller ends the run with it, the exit
// status, 0 meaning success) and fills `char* err, size_t errlen` with one line for the user,
// starting "glovescope: " and saying the way out, with no newline.  The caller prints it as it
// is; nothing is printed where the failure happened.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/clock/news.h"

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
  // Optional: the port's piece of the status line (platform/status/status.h's status_field).
  size_t (*status)(char* out, size_t n) = nullptr;
};

// Opens the backend and makes it the port; on failure the port stays closed.  Returns what the
// backend's open returned.
int port_open(const port_backend* backend, const char* arg, char* err, size_t errlen);
void port_close();
const port_backend* port_current();
void port_reset();  // for tests: no port, as at load (the backend is not closed)
