// SPDX-License-Identifier: MIT
// Bounded runs (--time, --samples) and a run with no one left to tell: each ends the run as a
// key does, with the Enter key, so that the program's own loop ends it and every file is
// complete.  The trace shows it as the key it is: kbhit 1, then getch 13.
#pragma once
#include <cstdint>

// seconds: of wall-clock time from now (0: none); samples: how many (0: none).
void limits_start(double seconds, uint64_t samples);
void limits_tick();  // from the long waits: the time limit, and the clock woken for it
void limits_end();   // end the run now, as a key does (once)
