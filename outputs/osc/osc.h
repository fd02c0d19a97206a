// SPDX-License-Identifier: MIT
// --send URL: every sample the link reads, and each time the glove starts or stops answering,
// as Open Sound Control messages to programs on this machine or others (docs/streaming.md).
// A sample listener queues; the long waits send, so no byte read ever waits for the network.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int osc_max_receivers = 8;

// Opens the receivers urls[0..n); false: one line in err, nothing left open.
bool osc_open(const char* const* urls, int n, char* err, size_t errlen);
void osc_flush();  // from the long waits: sends what is queued once it is due
void osc_close();  // sends the rest and closes; the drop count stays on the --stats line
// The samples the receivers missed, each receiver's added up; the --stats line and the title
// say which receiver missed how many.
uint64_t osc_dropped();
void osc_reset();  // for tests: closed at once (nothing drained), as at load
