// SPDX-License-Identifier: MIT
// The server's module (glovescope-serve.so) as the program sees it: one table, the functions of
// serve.h, under one name.
#pragma once
#include <cstddef>

struct serve_entry {
  bool (*allow)(const char* const* hosts, int n_hosts, const char* const* origins, int n_origins,
                char* err, size_t errlen);
  bool (*open)(const char* where, char* err, size_t errlen);
  void (*idle)();
  void (*close)();
};

#define GLOVESCOPE_SERVE_ENTRY "glovescope_serve"
