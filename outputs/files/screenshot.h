// SPDX-License-Identifier: MIT
// --screenshot FILE.png: the screen at exit, 640 x 480 in its 16 colours.
#pragma once
#include <cstddef>

// Makes the file now (as a temporary file beside it), so that a place it cannot go is found
// before the run.  false: one line in err.
bool screenshot_open(const char* path, char* err, size_t errlen);
// keep: the run went well and drew the screen, which goes into its place; otherwise the file
// is left out.  false: one line in err.
bool screenshot_close(bool keep = true, char* err = nullptr, size_t errlen = 0);
void screenshot_discard();  // the run never started
