// SPDX-License-Identifier: MIT
// The main loop's polling cycle, on its own so that the program and the bridge board's
// firmware (firmware/) run the same cycle: it needs the link and nothing else.
#pragma once

// One polling cycle: a poll after every wait of 8000 units until the header byte comes (true:
// the sample follows at once), or, after 502 polls without it, the mode command sent again
// (false).
bool poll_glove();
