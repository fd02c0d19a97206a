// SPDX-License-Identifier: MIT
#include "platform/port/registry.h"

#include <cstring>

// One line per backend of this room, in the order that --help lists them.
#define PORT_BACKENDS(X) \
  X(port_ppdev)          \
  X(port_io)             \
  X(port_bridge)

#define DECLARE(b) extern const port_backend b;
#define ENTRY(b) &b,
PORT_BACKENDS(DECLARE)
static const port_backend* const own[] = {PORT_BACKENDS(ENTRY)};
constexpr int own_count = int(sizeof own / sizeof own[0]);

// Backends of other rooms (the simulated glove's, in sim/), added by the driver and listed
// first, in the order added: a room below sim/ cannot name them, so they are handed in.
static struct {
  const port_backend* added[4];
  int added_count;
} registry;

void port_add(const port_backend* b) {
  for (int i = 0; i < registry.added_count; ++i)
    if (registry.added[i] == b) return;
  if (registry.added_count < int(sizeof registry.added / sizeof registry.added[0]))
    registry.added[registry.added_count++] = b;
}

int port_backends() {
  return registry.added_count + own_count;
}

const port_backend* port_backend_at(int i) {
  if (i < 0 || i >= port_backends()) return nullptr;
  return i < registry.added_count ? registry.added[i] : own[i - registry.added_count];
}

const port_backend* port_backend_named(const char* name) {
  for (int i = 0; i < port_backends(); ++i)
    if (!strcmp(port_backend_at(i)->name, name)) return port_backend_at(i);
  return nullptr;
}

const port_backend* port_choose(const char* given, const char** arg) {
  for (int i = 0; i < port_backends(); ++i) {
    const port_backend* b = port_backend_at(i);
    size_t n = strlen(b->name);
    if (!strncmp(given, b->name, n) && (given[n] == 0 || given[n] == ':')) {
      *arg = given[n] ? given + n + 1 : "";
      return b;
    }
  }
  if (given[0] == '/') {
    for (int i = 0; i < port_backends(); ++i) {
      const port_backend* b = port_backend_at(i);
      if (b->takes_paths) {
        *arg = given;
        return b;
      }
    }
  }
  return nullptr;
}
