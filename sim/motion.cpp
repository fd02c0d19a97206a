// SPDX-License-Identifier: MIT
// A plausible hand: slow sweeps at rates that never line up (so the path does not repeat within
// a session), a little jitter, and now and then a one-report glitch for the filters to catch.
// Everything is a function of the report index, never of the wall clock.
#include "sim/motion.h"

#include <algorithm>
#include <cmath>

#include "platform/common/random.h"
#include "platform/events/steer.h"

namespace {

constexpr double tau = 6.283185307179586;
constexpr uint64_t glitch_block = 256;  // one glitch in every block: about every 4 s

int jitter(uint64_t index, uint64_t axis) {
  return static_cast<int>(random_mix(index * 4 + axis) % 5) - 2;
}

double wave(uint64_t index, double period, double phase) {
  return std::sin(static_cast<double>(index) * tau / period + phase);
}

int8_t clamp8(int v) {
  return static_cast<int8_t>(std::clamp(v, -128, 127));
}

class own_motion : public glove_source {
 public:
  void start(uint64_t now) {
    base_ = next_due_ = now;
    pending_ = false;
    sent_ = 0;
  }
  int load(bool hires, uint64_t now) override {
    if (!hires) return glove_idle;
    if (!pending_) {
      if (now < next_due_) return glove_idle;
      // A slow reader misses reports rather than falling behind: take the one due now.
      uint64_t index = (now - base_) / glove_report_period;
      next_due_ = base_ + (index + 1) * glove_report_period;
      glove_report_encode(report(index), bytes_);
      pending_ = true;
      sent_ = 0;
    }
    return bytes_[sent_++];
  }
  void byte_done(uint64_t) override {
    if (pending_ && sent_ == glove_report_bytes) pending_ = false;
  }
  void command_began() override { sent_ = 0; }
  bool unplugged() const override { return false; }
  // Out of high-resolution mode it says nothing; in it, the next report when it falls due.
  uint64_t news(bool hires, uint64_t now) const override {
    if (!hires) return glove_news_on_write;
    return pending_ ? now : next_due_;
  }

 private:
  static glove_report report(uint64_t index) {
    glove_report r = motion_report(index);
    steer_state s = steer_get();
    if (s.active) {
      r.x = s.x;
      r.y = s.y;
      r.z = s.z;
      r.code = s.code;
    }
    return r;
  }
  uint64_t base_ = 0, next_due_ = 0;
  bool pending_ = false;  // a report is under way (or must be sent again after a command)
  int sent_ = 0;
  uint8_t bytes_[glove_report_bytes] = {};
};

own_motion own;

}  // namespace

glove_report motion_report(uint64_t index) {
  int x = static_cast<int>(std::lround(62 * wave(index, 331.0, 0.0) + 28 * wave(index, 97.3, 1.3)));
  int y = static_cast<int>(std::lround(55 * wave(index, 419.0, 0.7) + 33 * wave(index, 71.9, 2.1)));
  int z = static_cast<int>(
      std::lround(10 + 22 * wave(index, 1201.0, 0.0) + 6 * wave(index, 283.0, 0.4)));
  x += jitter(index, 0);
  y += jitter(index, 1);
  z += jitter(index, 2);

  uint64_t block = index / glitch_block, h = random_mix(block ^ 0x5EEDull);
  if (index % glitch_block == h % glitch_block) {
    int jump = 30 + static_cast<int>((h >> 8) % 31);
    if (h & (1ull << 40)) jump = -jump;
    (h & (1ull << 41) ? y : x) += jump;
  }

  glove_report r;
  r.x = clamp8(x);
  r.y = clamp8(y);
  r.z = clamp8(z);
  r.b3 = static_cast<uint8_t>(std::lround(6 + 5 * wave(index, 757.0, 0.3)));
  r.b4 = static_cast<uint8_t>(std::lround(32 + 28 * wave(index, 523.0, 1.9)));
  r.code = 0xFF;  // nothing pressed
  return r;
}

glove_source* motion_source(uint64_t now) {
  own.start(now);
  return &own;
}
