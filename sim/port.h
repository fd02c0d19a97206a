// SPDX-License-Identifier: MIT
// The simulated glove as a port backend (--port sim): its own motion, or a scenario, through the
// glove's end of virtual lines (platform/port/glove_model.h).  The driver adds it to the port
// registry (port_add), ahead of the ports of platform/port/.
#pragma once
#include "platform/port/backend.h"

extern const port_backend port_sim;
