// SPDX-License-Identifier: MIT
// A scenario's lines as events, read strictly: a typo in a test script should stop the run,
// not make it quietly test something else.  docs/streaming.md has the format.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/scenario_reader.h"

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

// One line of the reader r (which names the file and the line in a message): 1 with an event
// in e, 0 for a line with none (blank, a comment), -1 with one line in err.
int scenario_parse_line(const scenario_reader& r, const char* text, size_t len, scenario_event& e,
                        char* err, size_t errlen);

// The next event of r: 1 with it in e, 0 at the end, -1 with one line in err.
int scenario_read_event(scenario_reader& r, scenario_event& e, char* err, size_t errlen);
