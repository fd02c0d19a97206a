// SPDX-License-Identifier: MIT
// The server in a build without libwebsockets: --serve fails, saying so, before anything is
// opened.
#include <cstdio>

#include "outputs/web/serve.h"

static const char no_server[] =
    "glovescope: --serve: this build has no web server (built without libwebsockets)";

bool serve_allow(const char* const*, int, const char* const*, int, char* err, size_t errlen) {
  snprintf(err, errlen, "%s", no_server);
  return false;
}
bool serve_built() {
  return false;
}
bool serve_open(const char*, char* err, size_t errlen) {
  snprintf(err, errlen, "%s", no_server);
  return false;
}
void serve_idle() {}
void serve_close() {}
