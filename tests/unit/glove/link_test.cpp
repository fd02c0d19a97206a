// SPDX-License-Identifier: MIT
// The receiving side of the link against a scripted port: what goes out on the lines, and how
// readings become bytes and samples.
#include "glove/link.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock/clock.h"
#include "tests/doubles/stand_in_port.h"

namespace {

class Link : public ::testing::Test {
 protected:
  void SetUp() override { use_scripted_port(); }
};

TEST_F(Link, DelayCountsExactlyItsUnits) {
  for (uint16_t n : {0, 1, 6, 150, 8000, 65535}) {
    uint64_t before = clock_units();
    fdelay(n);
    EXPECT_EQ(clock_units() - before, n) << n;
  }
}

TEST_F(Link, OneByteIsALatchPulseAndEightReadingsEachFollowedByAClockPulse) {
  uint64_t t0 = clock_units();
  getbyte();
  EXPECT_EQ(writes_as_text(), "1 3 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1");
  std::string order;
  for (const auto& e : stand_in.log) order += e.kind;
  EXPECT_EQ(order,
            "www"
            "rwwrwwrwwrwwrwwrwwrwwrww");
  // The only wait is the latch pulse's 6 units, between the writes of 3 and 1.
  EXPECT_EQ(stand_in.log[1].unit, t0);
  EXPECT_EQ(stand_in.log[2].unit, t0 + 6);
  EXPECT_EQ(stand_in.log.back().unit, t0 + 6);
}

TEST_F(Link, ReadingsBecomeBitsMostSignificantFirstWithOtherStatusBitsIgnored) {
  struct Case {
    std::vector<uint8_t> readings;
    uint8_t expect;
  } cases[] = {
      {std::vector<uint8_t>(8, 0x10), 0xFF},  {std::vector<uint8_t>(8, 0x00), 0x00},
      {std::vector<uint8_t>(8, 0xEF), 0x00},  // every bit but the data line
      {std::vector<uint8_t>(8, 0xFF), 0xFF},  {{0x10, 0, 0x10, 0, 0, 0, 0, 0}, 0xA0},
      {{0, 0, 0, 0, 0, 0x10, 0, 0x10}, 0x05}, {bits_of({0x5C}, 0xEF), 0x5C},
      {bits_of({0x81}, 0x6B), 0x81},
  };
  for (const auto& c : cases) {
    script_readings(c.readings);
    EXPECT_EQ(getbyte(), c.expect);
    EXPECT_EQ(stand_in.log.back().value, 1) << "the lines rest at the idle level";
  }
}

TEST_F(Link, OnlyTheHeaderByteIsReady) {
  struct Case {
    uint8_t byte;
    int ready;
  } cases[] = {{0xA0, 1}, {0x20, 0}, {0xA1, 0}, {0x05, 0}, {0x00, 0}, {0xFF, 0}};
  for (const auto& c : cases) {
    script_readings(bits_of({c.byte}, 0x4B));
    EXPECT_EQ(glove_ready(), c.ready) << int(c.byte);
  }
}

TEST_F(Link, SampleIsEightByteReadsWithSevenPausesAndNoneAfterTheLast) {
  script_readings(bits_of({0x05, 0xFD, 0x80, 0xA0, 0x0A, 0x04, 0xA0, 0x3F}, 0xE7));
  // The record sits between guard bytes that must survive.
  alignas(8) uint8_t buf[10];
  memset(buf, 0x55, sizeof buf);
  glove_sample& gs = *reinterpret_cast<glove_sample*>(buf + 2);
  uint64_t t0 = clock_units();
  getglove(&gs);
  EXPECT_EQ(gs.x, 5);
  EXPECT_EQ(gs.y, -3);
  EXPECT_EQ(gs.z, -128);
  EXPECT_EQ(gs.b3, 0xA0) << "a header value inside a sample is data like any other";
  EXPECT_EQ(gs.b4, 0x0A);
  EXPECT_EQ(gs.code, 4);
  for (int i : {0, 1, 8, 9}) EXPECT_EQ(buf[i], 0x55) << i;

  // Eight latch pulses (a write of 3), 64 readings, and the units between the byte reads.
  std::vector<uint64_t> pulses;
  int readings = 0;
  for (const auto& e : stand_in.log) {
    if (e.kind == 'w' && e.value == 3) pulses.push_back(e.unit - t0);
    if (e.kind == 'r') ++readings;
  }
  EXPECT_EQ(readings, 64);
  ASSERT_EQ(pulses.size(), 8u);
  for (size_t i = 0; i < pulses.size(); ++i) EXPECT_EQ(pulses[i], i * (6 + 150)) << i;
  EXPECT_EQ(clock_units() - t0, 8u * 6 + 7 * 150) << "no wait after the last byte";
  EXPECT_EQ(stand_in.log.back().value, 1);
}

}  // namespace
