// SPDX-License-Identifier: MIT
// Console text: the readout line, drawn in the screen's text grid, written to standard output,
// or both (--readout; by default the screen on a terminal, standard output when redirected).
#pragma once

#include "platform/console.h"

inline constexpr int text_cols = 80;
inline constexpr int text_rows = 30;
inline constexpr int text_fg = 7;  // light grey
inline constexpr int text_bg = 0;  // cells are painted opaquely, as a text console does

// Where the readout goes: the screen's text grid, standard output (as written, no line breaks),
// both, or neither (another tap writes standard output a line a sample).
void console_start(bool to_screen, bool to_stdout);
void console_flush();
// Standard output's reader went away (a pipe closed): the run has no one to tell.
bool console_reader_gone();
void console_reset();  // for tests: nowhere, the cursor home, nothing gathered, as at load
