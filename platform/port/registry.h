// SPDX-License-Identifier: MIT
// The port backends, by name.  Option parsing, --help and the messages about --port are made
// from this list.
#pragma once
#include "platform/port/backend.h"

// A backend from another room, ahead of this room's own (once; at most four).
void port_add(const port_backend* b);
int port_backends();  // how many
const port_backend* port_backend_at(int i);
const port_backend* port_backend_named(const char* name);

// The backend that --port VALUE chooses, and in *arg what it is to open ("" when none): NAME,
// NAME:ARG, or a bare absolute path for a backend that takes paths.  null when none matches.
const port_backend* port_choose(const char* given, const char** arg);
