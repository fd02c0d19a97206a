// SPDX-License-Identifier: MIT
// The --serve value, [ADDRESS:]PORT, read and checked by binding it once, so that a bad form, a
// port in use or an address this machine does not have is one clear line before the run.
#pragma once
#include <cstddef>

#include "outputs/web/serve_policy.h"

struct serve_where {
  char address[64];  // a numeric IPv4 or IPv6 address, without brackets
  int port;          // 0: any free port, the one the server is given
  bool loopback;     // only this machine can connect
};

// false: one line in err.
bool serve_where_parse(const char* text, serve_where& w, char* err, size_t errlen);

// The names this machine answers to at w: the address itself, the host name and every address
// of its interfaces.
void serve_where_names(const serve_where& w, serve_names& t);

// The URL to open, for the line that says where the page is ("http://127.0.0.1:8080/"; on every
// address, by the host name), at the port the server listens on.
void serve_where_url(const serve_where& w, int port, char* out, size_t n);
