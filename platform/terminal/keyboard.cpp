// SPDX-License-Identifier: MIT
#include "platform/terminal/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/common/signals.h"
#include "platform/common/wallclock.h"
#include "platform/events/tap.h"

// Codes wait here until getch takes them.  A key that delivers two codes (0, then a scan
// code) leaves the second one waiting, as a keyboard buffer would.  The keyboard's whole state:
struct keyboard_state {
  uint8_t queue[256] = {};
  unsigned head = 0, tail = 0;  // head == tail: empty
  bool stdin_on = false;        // standard input is a key source
  bool stdin_ended = false;     // end of input: no more keys from there
  bool raw = false;
  termios saved = {};
  bool terminal = false;  // standard input is a terminal whose settings were saved
  uint64_t stdin_last_ns = 0;
};
static keyboard_state keys;

void key_push(const uint8_t* codes, int n) {
  for (int i = 0; i < n; ++i) {
    if (((keys.tail + 1) & 255) == (keys.head & 255))
      return;  // full: drop, as a keyboard buffer does
    keys.queue[keys.tail & 255] = codes[i];
    keys.tail = (keys.tail + 1) & 255;
  }
}

// One non-blocking look at standard input.  Each byte is one key.
static void poll_stdin(int timeout_ms) {
  if (!keys.stdin_on || keys.stdin_ended) return;
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  uint8_t b[64];
  ssize_t n = read(0, b, sizeof b);
  if (n > 0) {
    key_push(b, int(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    keys.stdin_ended = true;
  }
}

static bool empty() {
  return keys.head == keys.tail;
}

// Standard input is looked at no more often than this: a key is seen within a millisecond,
// and a fast run does not pay a system call for every sample.
static constexpr uint64_t stdin_every_ns = 1000000;

int kbhit() {
  signal_check();
  if (empty() && keys.stdin_on && !keys.stdin_ended) {
    uint64_t now = clock_wall_ns();
    if (now - keys.stdin_last_ns >= stdin_every_ns) {
      keys.stdin_last_ns = now;
      poll_stdin(0);
    }
  }
  int r = !empty();
  if (call_taps) tap_call({call::kbhit, {r}, nullptr, 0});
  return r;
}

int getch() {
  while (empty() && keys.stdin_on && !keys.stdin_ended && !signal_pending()) poll_stdin(-1);
  int c = 0;
  if (!empty()) {
    c = keys.queue[keys.head];
    keys.head = (keys.head + 1) & 255;
  }
  if (call_taps) tap_call({call::getch, {c}, nullptr, 0});
  return c;
}

int keyboard_fd() {
  return keys.stdin_on && !keys.stdin_ended ? 0 : -1;
}
bool keyboard_take() {
  poll_stdin(0);
  return !empty();
}
bool keyboard_waiting() {
  return !empty();
}

// The terminal without line editing or echo, so that any key is a key at once.
static void go_raw() {
  termios t = keys.saved;
  t.c_lflag &= ~tcflag_t(ICANON | ECHO);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &t) == 0) keys.raw = true;
}

// Touching the terminal from the background (`glovescope &`, or after `bg`) would stop the
// process, so there the terminal is no key source; a window or a signal ends the run.
static bool foreground() {
  return tcgetpgrp(0) == getpgrp();
}

void keyboard_start(bool read_stdin) {
  keys.stdin_on = read_stdin;
  if (!read_stdin || !isatty(0)) return;
  if (!foreground()) {
    keys.stdin_on = false;
    return;
  }
  if (tcgetattr(0, &keys.saved) != 0) return;
  keys.terminal = true;
  go_raw();
}

void keyboard_stop() {
  if (keys.raw) tcsetattr(0, TCSANOW, &keys.saved);
  keys.raw = false;
}

void keyboard_resume() {
  if (!keys.terminal) return;
  keys.stdin_on = foreground();
  if (keys.stdin_on && !keys.raw) go_raw();
}

void keyboard_reset() {
  keyboard_stop();
  keys = keyboard_state{};
}
