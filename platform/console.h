// SPDX-License-Identifier: MIT
// Console text: the readout line, as the main loop writes it.  Where it goes (the screen's text
// grid, standard output, both) is platform/terminal/console.h's.
#pragma once

namespace con {
void gotoxy(int col, int row);  // counted from 1
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
}  // namespace con
