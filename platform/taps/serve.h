// SPDX-License-Identifier: MIT
// --serve [ADDRESS:]PORT: the glove in a browser.  An HTTP server with the page at / (the
// screen live, with the window's title) and the stream at /stream (one JSON message a sample,
// and the link's state), read-only, on the loopback address unless an address is given
// (docs/streaming.md).  Listeners only queue; the long waits serve.
#pragma once
#include <cstddef>
#include <cstdint>

// Listens; false: one line in err, nothing left open.
bool serve_open(const char* where, char* err, size_t errlen);
void serve_idle();         // from the long waits: accepts, reads, writes, times out
void serve_close();        // closes every connection
uint64_t serve_dropped();  // clients dropped for reading too slowly
