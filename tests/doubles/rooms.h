// SPDX-License-Identifier: MIT
// Every room of the program as at load, for a test case that wants to start from nothing: the
// outputs closed and taken back, the lists of taps and listeners empty, the clock, the port, the
// screen, the console and the keyboard as before any call, the views and the filters as before
// the first sample.  Between cases, in place of a fresh process.
#pragma once
#include <string>

void rooms_reset();

// Runs a piece of a test with every room as at load, and returns what it reported.
template <typename F>
std::string in_fresh_rooms(F&& body) {
  rooms_reset();
  std::string out = body();
  rooms_reset();
  return out;
}
