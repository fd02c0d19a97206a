// SPDX-License-Identifier: MIT
// The pointer as the glove, as pure functions over one state: a pointer that merely lies over
// the picture when it appears takes nothing over; the glove is the mouse's once the pointer
// moves there, or a button or the wheel is used.  No display is needed to call them.
#pragma once
#include "platform/video/window_input.h"

struct window_steering {
  int z = 0;
  bool steering = false;
  int x = 0, y = 0, code = 0;  // what was last sent
  bool resend = false;         // z changed: send the hand again even where the pointer stands still
  bool seen_off = false;       // the pointer has been seen off the picture since the window opened
  bool rest_seen = false;      // where the pointer lay over the picture when first seen there
  int rest_x = 0, rest_y = 0;
};

// What the glove is to be told after a look at the pointer.
struct window_steering_step {
  bool release;  // the glove is let go: back to its own motion
  bool set;      // the hand is at (s.x, s.y, s.z) with the control code s.code
  bool title;    // the title may say something new
};

// The pointer at window position (mx, my), `at` where that is on the picture, `code` the
// buttons' control code; touched: a button or the wheel was used, which takes the glove over
// wherever the pointer has been.
window_steering_step window_steering_look(window_steering& s, window_steer at, int mx, int my,
                                          int code, bool touched);

// `notches` of the wheel: a new z is sent at the next look.
void window_steering_wheel(window_steering& s, int notches);
