// SPDX-License-Identifier: MIT
// --screenshot FILE.png: the screen at exit, 640 x 480 in its 16 colours.
#pragma once
#include <cstddef>

// Makes the file now (as a temporary file beside it), so that a place it cannot go is found
// before the run.  false: one line in err.
bool screenshot_start(const char* path, char* err, size_t errlen);
bool screenshot_write(char* err, size_t errlen);  // the picture into its place; false: one line
void screenshot_discard();                        // no picture: the run failed or drew nothing
