// SPDX-License-Identifier: MIT
// Console text: the readout line.  On a terminal it is drawn in the screen's text grid; when
// standard output is redirected it goes there instead.
#pragma once

namespace con {
void gotoxy(int col, int row);  // counted from 1
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
}  // namespace con

inline constexpr int text_cols = 80;
inline constexpr int text_rows = 30;
inline constexpr int text_fg = 7;  // light grey
inline constexpr int text_bg = 0;  // cells are painted opaquely, as a text console does

void console_start(bool to_screen);
void console_flush();
