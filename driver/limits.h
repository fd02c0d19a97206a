// SPDX-License-Identifier: MIT
// Bounded runs (--time, --samples) and a run with no one left to tell.  --samples and a reader
// gone end the run as a key does, with the Enter key, so that the program's own loop ends it
// after the sample it has drawn; the trace shows it as the key it is: kbhit 1, then getch 13.
// --time ends it at the next wait, within a poll whether the glove answers or not, as a signal
// does but with status 0 (platform/common/signals.h): the lines low, every file complete; the trace
// ends with that wait and port_write 0x278 0x00.
#pragma once
#include <cstdint>

// seconds: of wall-clock time from now (0: none); samples: how many (0: none).
void limits_start(double seconds, uint64_t samples);
void limits_tick();  // from the long waits: the time limit, and the clock woken for it
void limits_end();   // end the run now, as a key does (once)
