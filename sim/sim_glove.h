// The simulated glove: a model of the glove on the port lines, driven by its own motion or by a
// scenario, and the port backend that connects it.
#pragma once
#include <cstddef>

#include "platform/port.h"

extern const port_backend port_sim;

// Reads a scenario; call before the port is opened.  Returns 0, or 2 with one line in err that
// names the file, the line and what is wrong.
int scenario_load(const char* path, char* err, size_t errlen);

// The pointer as the glove: while active (and no scenario plays) reports carry these values
// instead of the glove's own motion.
void sim_steer(bool active, int x, int y, int z, int code);
