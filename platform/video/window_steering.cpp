// SPDX-License-Identifier: MIT
#include "platform/video/window_steering.h"

window_steering_step window_steering_look(window_steering& s, window_steer at, int mx, int my,
                                          int code, bool touched) {
  if (!at.active) {
    window_steering_step step{s.steering, false, true};
    s.steering = false;
    s.seen_off = true;
    return step;
  }
  if (!s.steering && !touched && !s.seen_off) {
    // The window system reports a pointer it finds under a new window as a motion too: only
    // one away from where it lay is the user's.  A pointer that comes from off the picture
    // was moved there.
    if (!s.rest_seen || (mx == s.rest_x && my == s.rest_y)) {
      s.rest_seen = true;
      s.rest_x = mx;
      s.rest_y = my;
      return {false, false, false};
    }
  }
  if (s.steering && !s.resend && at.x == s.x && at.y == s.y && code == s.code)
    return {false, false, false};
  s.resend = false;
  s.steering = true;
  s.x = at.x;
  s.y = at.y;
  s.code = code;
  return {false, true, true};
}

void window_steering_wheel(window_steering& s, int notches) {
  int z = window_wheel_z(s.z, notches);
  if (z != s.z) {
    s.z = z;
    s.resend = true;  // sends the new z at once
  }
}
