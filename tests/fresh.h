// SPDX-License-Identifier: MIT
// Runs a piece of a test in a forked child, so that the program's static state (the filters',
// the views', the simulated glove's) is as at load for it, and returns what the child reported.
#pragma once
#include <functional>
#include <string>

std::string run_fresh(const std::function<std::string()>& body);
