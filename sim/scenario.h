// Scenarios: a script of what the glove says, read from a text file and played back at the
// glove's end of the wire in place of its own motion.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/glove_model.h"

enum class scenario_kind : uint8_t { sample, gap, wait, noise, unplug, key };

struct scenario_event {
  scenario_kind kind;
  uint8_t count;  // key: how many codes
  uint8_t v[6];   // sample: x, y, z, byte 3, byte 4, control code
  uint32_t n;     // gap, noise: byte loads; wait: units; key: first code in scenario_codes()
  uint32_t seed;  // noise
};

inline constexpr uint32_t scenario_noise_seed = 1;  // for a noise line that names none
inline constexpr int scenario_max_codes = 16;       // in one key
inline constexpr uint64_t scenario_max_size = 64ull << 20;

// Reads a scenario; call before the port is opened.  Returns 0, or 2 with one line in err that
// names the file, the line and what is wrong.
int scenario_load(const char* path, char* err, size_t errlen);
// Reads a scenario from memory, as scenario_load does from a file; path names it in errors.
int scenario_parse(const char* path, std::string_view text, char* err, size_t errlen);

bool scenario_loaded();
const std::vector<scenario_event>& scenario_events();
const std::vector<uint8_t>& scenario_codes();
void scenario_clear();  // back to the glove's own motion

// Plays the loaded scenario from its first line.  Keys before the first byte are pushed now.
glove_source* scenario_source(uint64_t now);
