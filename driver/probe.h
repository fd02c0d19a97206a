// SPDX-License-Identifier: MIT
// --probe: the ports this machine has, and whether a glove answers on the one given.
#pragma once
#include "driver/options.h"

struct port_backend;

// Lists the ports on standard output, each backend's as its scan finds them; with --port (or a
// --scenario, for the simulated glove) sends the mode command there and polls as the run does.
// Returns the exit status: 0 a glove answers (or only the list was asked for), 1 none answers,
// 2 the port cannot be had (its line on standard error).
int probe(const options& opt);

// The port backend --port names, with its argument in arg; a --port it does not name, or a
// --scenario with a port other than the simulated glove, is a bad usage (one line, status 2).
const port_backend* port_chosen(const options& opt, const char** arg);
