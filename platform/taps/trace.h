// --trace FILE: every call across the platform boundary, one line each, in the order made.
#pragma once
#include <cstddef>

bool trace_open(const char* path, char* err, size_t errlen);
bool trace_close(char* err = nullptr,
                 size_t errlen = 0);  // flushes everything; false: one line in err
