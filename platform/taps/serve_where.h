// SPDX-License-Identifier: MIT
// The --serve value, [ADDRESS:]PORT, read and checked by binding it once, so that a bad form, a
// port in use or an address this machine does not have is one clear line before the run.
#pragma once
#include <cstddef>

struct serve_where {
  char address[64];  // a numeric IPv4 or IPv6 address, without brackets
  int port;
  bool loopback;  // only this machine can connect
};

// false: one line in err.
bool serve_where_parse(const char* text, serve_where& w, char* err, size_t errlen);
