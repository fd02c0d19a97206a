// SPDX-License-Identifier: MIT
// Scenarios: a script of what the glove says, read from a text file line by line as it plays,
// at the glove's end of the wire in place of its own motion.  A scenario of any length plays in
// constant memory, from a file, a pipe or standard input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/glove_model.h"

enum class scenario_kind : uint8_t { sample, gap, wait, noise, unplug, plug, key };

inline constexpr int scenario_max_codes = 16;  // in one key

struct scenario_event {
  scenario_kind kind;
  uint8_t count;                      // key: how many codes
  uint8_t v[6];                       // sample: x, y, z, byte 3, byte 4, control code
  uint32_t n;                         // gap, noise: byte loads; wait: units
  uint32_t seed;                      // noise
  uint8_t codes[scenario_max_codes];  // key
};

inline constexpr uint32_t scenario_noise_seed = 1;  // for a noise line that names none

// Opens a scenario; call before the port is opened.  A regular file is read through once now,
// so that a mistake anywhere in it is found before the run starts; a pipe is read as it plays,
// and a mistake found then ends the run.  Returns 0, or 2 with one line in err that names the
// file, the line and what is wrong.
int scenario_load(const char* path, char* err, size_t errlen);
// The same from text in memory, which must outlive the scenario (tests, the fuzzer).
int scenario_parse(const char* path, std::string_view text, char* err, size_t errlen);

bool scenario_loaded();
bool scenario_from_stdin();  // it is read from standard input, which is then no keyboard
void scenario_clear();       // back to the glove's own motion

// The loaded scenario line by line from its first: 1 with the next event in e, 0 at its end,
// -1 with one line in err.  The player reads it so; so may a test.
void scenario_rewind();
int scenario_next(scenario_event& e, char* err, size_t errlen);

// Plays the loaded scenario from its first line.  Keys before the first byte are pushed now.
glove_source* scenario_source(uint64_t now);
