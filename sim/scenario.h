// SPDX-License-Identifier: MIT
// Scenarios: a script of what the glove says, read from a text file line by line as it plays,
// at the glove's end of the wire in place of its own motion.  A scenario of any length plays in
// constant memory, from a file, a pipe or standard input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/port/glove_model.h"
#include "sim/scenario_parse.h"

// Opens a scenario ("-": standard input); call before the port is opened.  A regular file is read
// through once now, so that a mistake anywhere in it is found before the run starts; a pipe is read
// as it plays, and a mistake found then ends the run.  As a backend's open does
// (platform/port/backend.h): 0, or the exit status 2 with one line in err that names the file, the
// line and what is wrong.  A signal that ends the run while a FIFO waits for its writer, or while a
// file is read through, is such a failure too; the caller acts on the signal (signal_pending())
// before the line.
int scenario_load(const char* path, char* err, size_t errlen);
// The same from text in memory, which must outlive the scenario (tests, the fuzzer).
int scenario_parse(const char* path, std::string_view text, char* err, size_t errlen);

bool scenario_loaded();
bool scenario_from_stdin();  // it is read from standard input, which is then no keyboard
// A mistake found as it played (a pipe's): the run it drove is void, and keeps no output.
bool scenario_broken();
void scenario_clear();  // back to the glove's own motion

// The loaded scenario line by line from its first: 1 with the next event in e, 0 at its end,
// -1 with one line in err.  The player reads it so; so may a test.
void scenario_rewind();
int scenario_next(scenario_event& e, char* err, size_t errlen);

// Plays the loaded scenario from its first line.  Keys before the first byte are pushed now.
glove_source* scenario_source(uint64_t now);
