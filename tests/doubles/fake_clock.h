// SPDX-License-Identifier: MIT
// The one stand-in for time itself (platform/common/wallclock.h, platform/clock/sys.h) of the unit
// tests: every look moves it on by a step, so that a spin ends and a transfer takes the same
// time to the nanosecond whatever the machine is doing; every sleep is recorded and ends at its
// time plus how late this machine is (in turn from `lates`, then `late`), or, when `early` is
// set, a microsecond before it; a sleep for ever moves it on a second.  A key may come during a
// chosen sleep, and a sleep that watches the port's input ends when the next of `arrivals` is
// due before its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct fake_clock {
  uint64_t t = 1000000000;
  uint64_t step = 10;
  bool still_after_sleep = false;  // the first look after a sleep does not move it
  bool woke = false;

  std::vector<uint64_t> lates = {};
  size_t next_late = 0;
  uint64_t late = 0;
  bool early = false;
  size_t key_at_sleep = 0;  // a key comes during this sleep (1: the first); 0: none

  // A port's input: the descriptor a sleep may watch, and the wall times its data comes at.
  int input_fd = -1;
  std::vector<uint64_t> arrivals = {};
  size_t next_arrival = 0;
  size_t watched = 0;  // sleeps that watched the input

  struct sleep {
    uint64_t from, until;
    uint64_t units;  // virtual time then
  };
  std::vector<sleep> sleeps = {};
};

// The stand-in as it is now.
extern fake_clock fake_time;
// The stand-in, as given, made the wall clock and the sleeps of the program's clock, with the
// keyboard as the sleeps' wake source.
void use_fake_clock(const fake_clock& start = fake_clock{});
uint64_t fake_now();  // a look at it, as the program's clock looks
