// SPDX-License-Identifier: MIT
#include "driver/poll.h"

#include <cstdint>

#include "glove/hires.h"
#include "glove/link.h"

// Failed polls are counted after the first of a cycle, and the cycle gives up once the count
// has passed this: 502 polls in all.
static constexpr uint16_t recommand_after = 500;
static constexpr uint16_t poll_wait = 8000;

bool poll_glove() {
  uint16_t polls = 0;
  fdelay(poll_wait);
  bool seen = glove_ready();
  while (!seen && polls <= recommand_after) {
    ++polls;
    fdelay(poll_wait);
    seen = glove_ready();
  }
  if (!seen) Hires();
  return seen;
}
