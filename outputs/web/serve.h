// SPDX-License-Identifier: MIT
// --serve [ADDRESS:]PORT: the glove in a browser.  An HTTP server with the page at / (the
// screen live, with the window's title) and the stream at /stream (one JSON message a sample,
// and the link's state), read-only, on the loopback address unless an address is given
// (docs/streaming.md).  Listeners only queue; the server runs in a thread of its own, which the
// long waits feed and wake without ever waiting for it.
#pragma once
#include <cstddef>
#include <cstdint>

// --allow-host and --allow-origin, checked and kept, before serve_open; false: one line in err.
bool serve_allow(const char* const* hosts, int n_hosts, const char* const* origins, int n_origins,
                 char* err, size_t errlen);
// Listens, and says where on standard error; false: one line in err, nothing left open.
bool serve_open(const char* where, char* err, size_t errlen);
void serve_idle();   // from the long waits: hands the server the feed, wakes it
void serve_close();  // stops the server (waited for a bounded time), closing every connection
// Whether this build has the server (a build may leave it out: serve_none.cpp).
bool serve_built();
// For tests, with no server running: the server as at load, off the status line.
void serve_reset();
