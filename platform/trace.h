// The trace: every call across the platform boundary, one line each, in the order made.
#pragma once
#include <cstddef>
#include <cstdint>

extern bool trace_enabled;  // tested inline so that an untraced run pays one branch per call

bool trace_open(const char* path, char* err, size_t errlen);
void trace_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "<word> " followed by the bytes as a quoted C string.
void trace_quoted(const char* word, const char* text, size_t n);
void trace_close();  // flushes everything written so far
