// SPDX-License-Identifier: MIT
// The sample limit is reached inside the byte read that completes the last sample; the key it
// queues is no write, and the program's loop sees it as soon as that sample is drawn, so the
// run shows exactly that many.  The time limit is reached in a long wait, and ends the run at
// the next wait (platform/common/signals.h): the keyboard check may be a whole cycle of polls away
// while the glove does not answer.
#include "driver/limits.h"

#include "platform/clock/clock.h"
#include "platform/common/signals.h"
#include "platform/common/wallclock.h"
#include "platform/events/decoder.h"
#include "platform/terminal/keyboard.h"

namespace {

uint64_t deadline_ns;  // 0: none
uint64_t samples_left;
bool ended;

void on_sample(const link_sample&) {
  if (samples_left && --samples_left == 0) limits_end();
}

sample_listener listener = {on_sample, nullptr, nullptr, nullptr};

}  // namespace

void limits_start(double seconds, uint64_t samples) {
  ended = false;
  deadline_ns = seconds > 0 ? clock_wall_ns() + uint64_t(seconds * 1e9) : 0;
  samples_left = samples;
  if (samples) decoder_listen(&listener);
}

void limits_tick() {
  if (!deadline_ns || ended) return;
  if (clock_wall_ns() >= deadline_ns) {
    ended = true;
    run_stop();
  } else {
    clock_wake_by(deadline_ns);
  }
}

void limits_end() {
  if (ended) return;
  ended = true;
  const uint8_t enter = 13;
  key_push(&enter, 1);
}
