// --record FILE: every sample the link reads, written as scenario lines that replay it.
#pragma once
#include <cstddef>

bool record_open(const char* path, char* err, size_t errlen);
bool record_close(char* err = nullptr, size_t errlen = 0);  // false: one line in err
