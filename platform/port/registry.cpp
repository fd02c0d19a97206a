// SPDX-License-Identifier: MIT
#include "platform/port/registry.h"

#include <cstring>

// One line per backend, in the order that --help lists them.
#define PORT_BACKENDS(X) \
  X(port_sim)            \
  X(port_ppdev)          \
  X(port_io)             \
  X(port_bridge)

#define DECLARE(b) extern const port_backend b;
#define ENTRY(b) &b,
PORT_BACKENDS(DECLARE)
static const port_backend* const all[] = {PORT_BACKENDS(ENTRY)};

int port_backends() {
  return int(sizeof all / sizeof all[0]);
}

const port_backend* port_backend_at(int i) {
  return i >= 0 && i < port_backends() ? all[i] : nullptr;
}

const port_backend* port_backend_named(const char* name) {
  for (const port_backend* b : all)
    if (!strcmp(b->name, name)) return b;
  return nullptr;
}

const port_backend* port_choose(const char* given, const char** arg) {
  for (const port_backend* b : all) {
    size_t n = strlen(b->name);
    if (!strncmp(given, b->name, n) && (given[n] == 0 || given[n] == ':')) {
      *arg = given[n] ? given + n + 1 : "";
      return b;
    }
  }
  if (given[0] == '/') {
    for (const port_backend* b : all) {
      if (b->takes_paths) {
        *arg = given;
        return b;
      }
    }
  }
  return nullptr;
}
