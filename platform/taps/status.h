// What the run is doing, in one line: the port, whether the glove answers, the samples and their
// rate, the last x, y and z.  Shown on standard error when it is a terminal and no window is
// open, and as the window's title.
#pragma once

// line: rewrite a status line on standard error (only when it is a terminal).  title: where the
// title goes (a video backend's), or null.
void status_start(const char* port_name, bool line, void (*title)(const char*, const char*));
void status_tick();  // from the long waits; rate-limited
void status_end();   // clears the line
