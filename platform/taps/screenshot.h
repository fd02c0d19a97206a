// --screenshot FILE.png: the screen at exit, 640 x 480 in its 16 colours.
#pragma once
#include <cstddef>

bool screenshot_start(const char* path, char* err, size_t errlen);  // can it be written?
bool screenshot_write(char* err, size_t errlen);                    // false: one line in err
void screenshot_discard();  // the run drew nothing: leave no file of ours behind
