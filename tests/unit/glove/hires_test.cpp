// SPDX-License-Identifier: MIT
// The mode command as it goes out on the lines.
#include "glove/hires.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "tests/doubles/stand_in_port.h"

namespace {

struct Step {
  std::vector<uint8_t> writes;
  uint64_t wait_after;
};

// The writes and the waits between them, from the log and the virtual time.
std::vector<Step> steps_of(const std::vector<port_event>& log, uint64_t end) {
  std::vector<Step> steps;
  for (size_t i = 0; i < log.size(); ++i) {
    if (steps.empty() || (i > 0 && log[i].unit != log[i - 1].unit)) steps.push_back({{}, 0});
    steps.back().writes.push_back(log[i].value);
    uint64_t next = i + 1 < log.size() ? log[i + 1].unit : end;
    if (next != log[i].unit) steps.back().wait_after = next - log[i].unit;
  }
  return steps;
}

TEST(ModeCommand, SendsTheOpeningPulsesTheFiftySixBitsAndTheClosingWaits) {
  use_scripted_port();
  uint64_t t0 = clock_units();
  Hires();
  uint64_t end = clock_units();
  ASSERT_EQ(stand_in.log.size(), 182u);
  for (const auto& e : stand_in.log) EXPECT_EQ(e.kind, 'w') << "the mode command reads nothing";
  EXPECT_EQ(stand_in.log.back().value, 1) << "ends at the idle level";

  auto steps = steps_of(stand_in.log, end);
  std::vector<Step> opening = {{{1, 3}, 6}, {{1}, 6},           {{0, 1}, 6}, {{0, 1}, 6},
                               {{0, 1}, 6}, {{0, 1, 1}, 16950}, {{3}, 4750}};
  ASSERT_GE(steps.size(), opening.size() + 56 + 1);
  for (size_t i = 0; i < opening.size(); ++i) {
    EXPECT_EQ(steps[i].writes, opening[i].writes) << "step " << i + 1;
    EXPECT_EQ(steps[i].wait_after, opening[i].wait_after) << "step " << i + 1;
  }
  // Each bit: the latch line carries it through one low clock pulse, then 6 units; after each
  // eighth bit 150 more, and after the last byte 1090 more.
  const uint8_t code[7] = {0x06, 0xC1, 0x08, 0x00, 0x02, 0xFF, 0x01};
  std::string sent;
  for (int b = 0; b < 56; ++b) {
    const Step& s = steps[opening.size() + size_t(b)];
    bool one = (code[b / 8] >> (7 - b % 8)) & 1;
    const std::vector<uint8_t> expect_writes =
        one ? std::vector<uint8_t>{3, 2, 3} : std::vector<uint8_t>{1, 0, 1};
    EXPECT_EQ(s.writes, expect_writes) << "bit " << b;
    uint64_t expect = 6 + (b % 8 == 7 ? 150 : 0) + (b == 55 ? 1090 : 0);
    EXPECT_EQ(s.wait_after, expect) << "bit " << b;
  }
  const Step& last = steps[opening.size() + 56];
  EXPECT_EQ(last.writes, std::vector<uint8_t>{1});
  EXPECT_EQ(last.wait_after, 60000u);
  EXPECT_EQ(end - t0, 5u * 6 + 16950 + 4750 + 56 * 6 + 7 * 150 + 1090 + 60000);
}

TEST(ModeCommand, TwoCallsSendTwoWholeSequences) {
  use_scripted_port();
  Hires();
  std::string first = writes_as_text();
  size_t n = stand_in.log.size();
  uint64_t t1 = clock_units();
  Hires();
  EXPECT_EQ(writes_as_text(n), first);
  EXPECT_EQ(clock_units() - t1, 5u * 6 + 16950 + 4750 + 56 * 6 + 7 * 150 + 1090 + 60000);
}

}  // namespace
