// The one-line status on standard error while running headless in a terminal.
#pragma once

void status_line_start(const char* port_name);  // does nothing unless stderr is a terminal
void status_line_tick();                         // from the long waits; rate-limited
void status_line_end();                          // clears the line
