// SPDX-License-Identifier: MIT
// What the run is doing, in one line: the port, whether the glove answers, the samples and their
// rate, the last x, y and z.  Shown on standard error when it is a terminal and no window is
// open, and as the window's title.
#pragma once
#include <cstddef>

// hardware: the port has real lines, where a quiet glove holds off the keyboard check.  line:
// rewrite a status line on standard error (only when it is a terminal).  title: where the title
// goes (a video backend's), or null.
void status_start(const char* port_name, bool hardware, bool line,
                  void (*title)(const char*, const char*));
// A second place the title goes (the served page's), shown headless too; null: none.
void status_title_also(void (*title)(const char*, const char*));
// A line of its own, written once on the terminal above the first status line (how to see the
// picture, in a terminal with no display); nothing when the status line is off.
void status_first_note(const char* line);
void status_tick();   // from the long waits; rate-limited
void status_end();    // clears the line, for good
void status_clear();  // clears the line until the next tick writes it again (a stop, then fg)
// One line the run has to say, from the long waits, above the status line when there is one.
void status_note(const char* line);
// For tests: the status line as at load, its listener taken off the samples.
void status_reset();

// Other parts of the run add a piece of their own ("3 dropped", "real-time") to the line, the
// title and the --stats line.  put writes its piece into out (at most n bytes, terminated) and
// returns its length, or 0 when it has nothing to say now.
struct status_field {
  size_t (*put)(char* out, size_t n);
  status_field* next;  // the status line's; leave it alone
};
void status_add(status_field* f);
void status_remove(status_field* f);
// Every field's piece, each after `sep`; returns the length written to out.
size_t status_fields(char* out, size_t n, const char* sep);
