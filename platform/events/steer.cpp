// SPDX-License-Identifier: MIT
#include "platform/events/steer.h"

#include <algorithm>
#include <atomic>

// Packed in one word, so that a backend with an input thread of its own could set it safely.
static std::atomic<uint64_t> packed{0};
static constexpr uint64_t active_bit = 1ull << 32;
static std::atomic<bool> followed{false};

static uint64_t byte(int v, int lo, int hi) {
  return uint8_t(std::clamp(v, lo, hi));
}

void steer_set(int x, int y, int z, int code) {
  packed.store(active_bit | byte(code, 0, 255) << 24 | byte(z, -128, 127) << 16 |
                   byte(y, -128, 127) << 8 | byte(x, -128, 127),
               std::memory_order_relaxed);
}

void steer_release() {
  packed.store(0, std::memory_order_relaxed);
}

steer_state steer_get() {
  uint64_t v = packed.load(std::memory_order_relaxed);
  return {(v & active_bit) != 0, int8_t(v), int8_t(v >> 8), int8_t(v >> 16), uint8_t(v >> 24)};
}

void steer_follow(bool yes) {
  followed.store(yes, std::memory_order_relaxed);
}

bool steer_followed() {
  return followed.load(std::memory_order_relaxed);
}
