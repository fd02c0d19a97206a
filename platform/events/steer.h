// SPDX-License-Identifier: MIT
// The hand that a pointer puts in the simulated glove: a video backend with a mouse sets it, the
// simulated glove's own motion gives way to it while it is set.  Neither knows the other.
#pragma once
#include <cstdint>

struct steer_state {
  bool active;  // false: the glove moves on its own
  int8_t x, y, z;
  uint8_t code;  // the control code that the buttons held give
};

void steer_set(int x, int y, int z, int code);  // held at the edges of a byte
void steer_release();                           // back to the glove's own motion
steer_state steer_get();

// Whether the glove follows a pointer at all: the simulated glove's own motion does, a scenario
// and a real glove do not.  The port backend says so, so that a window can tell its user.
void steer_follow(bool yes);
bool steer_followed();
