// SPDX-License-Identifier: MIT
// The keyboard, as the main loop reads it.  A key may deliver several codes (0 then a scan
// code).  Where the codes come from is platform/terminal/keyboard.h's.
#pragma once

int kbhit();  // non-zero when a code is waiting; never blocks
int getch();  // takes one code (0..255), waiting for one if none is there
