// SPDX-License-Identifier: MIT
// The command line: one table of options, from which the parser, the usage line and --help are
// all made.  The options choose only how the platform is provided; the program itself has no
// settings.
#pragma once
#include "outputs/osc/osc.h"

struct options {
  const char* port = "sim";
  bool port_given = false;  // --port was given (--probe asks only a port it is given)
  const char* scenario = nullptr;
  const char* trace = nullptr;
  const char* record = nullptr;
  const char* screenshot = nullptr;
  const char* send[osc_max_receivers] =
      {};  // --send, in order; sends counts them all, even past the 8 kept
  int sends = 0;
  const char* serve = nullptr;  // --serve [ADDRESS:]PORT
  // --allow-host, --allow-origin: in order, each counted even past the 8 kept
  const char* allow_host[8] = {};
  int allow_hosts = 0;
  const char* allow_origin[8] = {};
  int allow_origins = 0;
  const char* video = "auto";
  // --uinput: the form of the input device; none without
  const char* uinput = nullptr;
  unsigned long unit_ns = 1000;
  bool stats = false;
  bool probe = false;  // --probe: list the ports, ask the one given whether a glove answers
  bool quiet = false;  // --quiet: no status line, no notes
  const char* readout = "auto";    // where the readout goes: see readout_forms in options.cpp
  double seconds = 0;              // --time: the run ends after this long (0: no end but a key)
  unsigned long long samples = 0;  // --samples: the run ends after this many (0: none)
};

// Parses argv; --help and --version print and exit 0, a bad option exits 2 with one line and
// the way to the help.
options parse_options(int argc, char** argv);

// One line ("glovescope: " and the message, every byte that is not printable ASCII escaped as
// \xHH), then "Try 'glovescope --help'.", and exit status 2.
[[noreturn]] void bad_usage(const char* fmt, const char* what);

// One line on stderr, a run's failure or a note, as the program says them all: every byte that
// is not printable ASCII escaped as \xHH, so that nothing given on the command line (a path
// with an escape sequence in it) reaches the terminal raw.
void say(const char* line);

// "a, b or c" from the port backends' forms: for messages about --port.
const char* port_forms_listed();
