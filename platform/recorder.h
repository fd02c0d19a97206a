// --record: every sample the link reads, written as scenario lines that replay it.
#pragma once
#include <cstddef>

bool record_open(const char* path, char* err, size_t errlen);
void record_close();
