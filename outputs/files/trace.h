// SPDX-License-Identifier: MIT
// --trace FILE: every call across the platform boundary, one line each, in the order made.
#pragma once
#include <cstddef>

bool trace_open(const char* path, char* err, size_t errlen);  // false: one line in err
// keep: the run went well, the trace takes its place; otherwise it is left out.  false: one
// line in err.
bool trace_close(bool keep = true, char* err = nullptr, size_t errlen = 0);
void trace_discard();  // the run never started
void trace_reset();    // for tests: discarded, as at load
