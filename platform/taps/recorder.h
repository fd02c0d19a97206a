// SPDX-License-Identifier: MIT
// --record FILE: every sample the link reads, written as scenario lines that replay it.
#pragma once
#include <cstddef>

bool recorder_open(const char* path, char* err, size_t errlen);  // false: one line in err
// keep: the run went well.  A new recording keeps what it has either way: a failed run leaves
// its whole samples, without the closing key.  false: one line in err.
bool recorder_close(bool keep = true, char* err = nullptr, size_t errlen = 0);
void recorder_discard();  // the run never started
