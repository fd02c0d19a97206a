// SPDX-License-Identifier: MIT
// Runs a piece of a test in a forked child and returns what the child reported: for what a
// process keeps for good once done (the I/O ports granted, root given up).  A room's state is
// put as at load by its reset instead (tests/doubles/rooms.h).
#pragma once
#include <functional>
#include <string>

std::string run_fresh(const std::function<std::string()>& body);
