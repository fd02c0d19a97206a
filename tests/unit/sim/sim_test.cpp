// SPDX-License-Identifier: MIT
// The glove model on its own motion, driven over the wire exactly as the program drives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "glove/hires.h"
#include "glove/link.h"
#include "platform/events/steer.h"
#include "platform/port/backend.h"
#include "platform/terminal/keyboard.h"
#include "platform/wire.h"
#include "sim/motion.h"
#include "sim/port.h"
#include "sim/scenario.h"
#include "tests/unit/sim/sim_host.h"

namespace {

using namespace sim_host;

class GloveWire : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_set_unit_ns(0);
    scenario_clear();
    steer_release();
    char err[256] = "";
    ASSERT_EQ(port_sim.open("", err, sizeof err), 0) << err;
    opened_ = clock_units();
  }
  void TearDown() override {
    steer_release();
    port_sim.close();
  }

  struct report {
    std::vector<uint8_t> bytes;     // the nine bytes, from the header on
    std::vector<uint8_t> statuses;  // every status reading behind them
    uint64_t loaded = 0;            // when the header was loaded
    int filler = 0;                 // bytes read before the header
  };

  // Polls as the program does, one byte every `step` units, until a header comes.
  report next_report(int polls = 200, uint32_t step = 1000) {
    report r;
    for (int i = 0; i < polls; i++) {
      uint64_t t = clock_units();
      std::vector<uint8_t> st;
      uint8_t b = read_byte(&st);
      if (b == glove_header) {
        r.loaded = t + 6;
        r.bytes.push_back(b);
        r.statuses = st;
        for (int k = 1; k < glove_report_bytes; k++) r.bytes.push_back(read_byte(&r.statuses));
        return r;
      }
      r.filler++;
      clock_wait(step);
    }
    return r;
  }

  static std::vector<uint8_t> encoded(uint64_t index) {
    uint8_t b[glove_report_bytes];
    glove_report_encode(motion_report(index), b);
    return {b, b + glove_report_bytes};
  }

  bool any_header(int polls, uint32_t step = 1000) {
    return !next_report(polls, step).bytes.empty();
  }

  uint64_t opened_ = 0;
};

TEST_F(GloveWire, BeforeTheModeCommandNoByteIsAHeader) {
  std::set<uint8_t> seen;
  for (int i = 0; i < 3000; i++) {
    uint8_t b = read_byte();
    ASSERT_NE(b, glove_header) << "byte " << i;
    seen.insert(b);
    clock_wait(i % 7 == 0 ? 16700 : 300);
  }
  EXPECT_GT(seen.size(), 50u) << "the bytes before the mode command should vary";
}

TEST_F(GloveWire, AfterTheModeCommandReportsCarryTheMotionOfTheirSlot) {
  mode_command();
  ASSERT_TRUE(glove_hires());
  std::set<uint8_t> others;
  uint64_t previous = 0;
  for (int n = 0; n < 20; n++) {
    report r = next_report(40, 500);
    ASSERT_EQ(r.bytes.size(), 9u) << "report " << n;
    uint64_t index = (r.loaded - opened_) / glove_report_period;
    EXPECT_EQ(r.bytes, encoded(index)) << "report " << n;
    EXPECT_EQ(r.bytes[7], 0x00);
    EXPECT_EQ(r.bytes[8], 0x3F);
    if (n > 0) {
      EXPECT_EQ(index, previous + 1) << "a reader polling this fast misses no report";
      EXPECT_GT(r.filler, 0) << "between reports the glove sends filler";
    }
    previous = index;
    ASSERT_EQ(r.statuses.size(), 72u);
    for (uint8_t s : r.statuses) {
      ASSERT_NE(s & ~glove_status_data, 0) << "the other status lines must never all be low";
      others.insert(s & ~glove_status_data);
    }
  }
  EXPECT_GT(others.size(), 30u) << "the other status lines must vary";
}

TEST_F(GloveWire, AReportIsDueOncePerPeriodNotOncePerPoll) {
  mode_command();
  report first = next_report(40, 100);
  ASSERT_FALSE(first.bytes.empty());
  // Polling much faster than reports come: the next header waits for its slot.
  report second = next_report(400, 100);
  ASSERT_FALSE(second.bytes.empty());
  uint64_t due =
      opened_ + ((first.loaded - opened_) / glove_report_period + 1) * glove_report_period;
  EXPECT_GE(second.loaded, due);
  EXPECT_LT(second.loaded, due + 300);
}

TEST_F(GloveWire, TheDataLineReadsHighOutsideAByte) {
  auto data_high = [] { return (port_sim.read_status() & glove_status_data) != 0; };
  EXPECT_TRUE(data_high()) << "before any byte load";
  mode_command();
  report r = next_report(40, 500);
  ASSERT_FALSE(r.bytes.empty());
  for (int i = 0; i < 3; i++) {  // clock pulses past the eighth bit
    EXPECT_TRUE(data_high());
    out(0);
    out(1);
  }
}

TEST_F(GloveWire, AWrongCommandBitLeavesItOutOfHighResolutionMode) {
  for (int flip : {0, 1, 7, 8, 13, 23, 31, 40, 47, 48, 55}) {
    SCOPED_TRACE(::testing::Message() << "bit " << flip << " flipped");
    char err[256];
    ASSERT_EQ(port_sim.open("", err, sizeof err), 0);
    mode_command(flip);
    EXPECT_FALSE(glove_hires());
    EXPECT_FALSE(any_header(60)) << "no report may come after a wrong command";
    mode_command();  // the glove still listens for a good one
    EXPECT_TRUE(any_header(40));
  }
}

TEST_F(GloveWire, AWrongCommandPutsItBackOutOfHighResolutionMode) {
  mode_command();
  ASSERT_TRUE(any_header(40));
  mode_command(30);
  EXPECT_FALSE(any_header(60));
}

TEST_F(GloveWire, ACommandThatStopsArrivingIsAbandoned) {
  for (bool was_hires : {false, true}) {
    for (int bits : {1, 20, 55}) {
      SCOPED_TRACE(::testing::Message()
                   << bits << " bits sent, high-resolution before: " << was_hires);
      char err[256];
      ASSERT_EQ(port_sim.open("", err, sizeof err), 0);
      if (was_hires) mode_command();
      mode_command(-1, bits);
      out(1);
      clock_wait(5000);
      EXPECT_FALSE(glove_hires()) << "a command begun takes the glove out of the mode";
      // The first load after the silence is a byte again, not a reading inside a command.
      EXPECT_NE(read_byte(), 0xFF);
      EXPECT_FALSE(any_header(60));
      mode_command();
      EXPECT_TRUE(any_header(40));
    }
  }
}

TEST_F(GloveWire, AReportCutShortByACommandIsSentAgainWhole) {
  mode_command();
  report r = next_report(40, 500);
  ASSERT_FALSE(r.bytes.empty());
  uint64_t index = (r.loaded - opened_) / glove_report_period + 1;
  while (clock_units() < opened_ + index * glove_report_period) clock_wait(100);
  uint64_t t = clock_units();
  ASSERT_EQ(read_byte(), glove_header);
  read_bytes(3);
  mode_command();
  ASSERT_GT(clock_units(), t + 3 * glove_report_period) << "its own slot is long past";
  EXPECT_EQ(read_bytes(9), encoded(index));
}

TEST_F(GloveWire, SteeringReplacesPositionAndCodeButKeepsTheTiming) {
  struct steer_case {
    int x, y, z, code;
    uint8_t want[4];  // x, y, z, code as sent
  };
  const steer_case cases[] = {
      {10, -20, 5, 2, {10, 0xEC, 5, 2}},
      {-128, 127, 0, 0, {0x80, 0x7F, 0, 0}},
      {500, -500, 40, 300, {0x7F, 0x80, 40, 0xFF}},  // out of reach: held at the edges
  };
  mode_command();
  for (const steer_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << "," << c.z << " code " << c.code);
    steer_set(c.x, c.y, c.z, c.code);
    report r = next_report(40, 500);
    ASSERT_EQ(r.bytes.size(), 9u);
    std::vector<uint8_t> own = encoded((r.loaded - opened_) / glove_report_period);
    EXPECT_EQ(r.bytes[1], c.want[0]);
    EXPECT_EQ(r.bytes[2], c.want[1]);
    EXPECT_EQ(r.bytes[3], c.want[2]);
    EXPECT_EQ(r.bytes[6], c.want[3]);
    EXPECT_EQ(r.bytes[4], own[4]);
    EXPECT_EQ(r.bytes[5], own[5]);
  }
  steer_release();
  report r = next_report(40, 500);
  EXPECT_EQ(r.bytes, encoded((r.loaded - opened_) / glove_report_period));
}

// The glove model keeps its own copy of the wire, as the other end would: the two must agree,
// and the program's own link must get from the model what the model says it sent.
TEST(GloveEnds, TheModelsWireIsTheProgramsWire) {
  EXPECT_EQ(glove_clock_line, clock_line);
  EXPECT_EQ(glove_latch_line, latch_line);
  EXPECT_EQ(glove_status_data, data_line);
  EXPECT_EQ(glove_header, header_byte);
  EXPECT_EQ(glove_report_bytes, 1 + sample_bytes + trailing_bytes);
  EXPECT_EQ(glove_command_hold, command_hold);
  ASSERT_EQ(sizeof glove_mode_command, sizeof mode_command_bytes);
  for (size_t i = 0; i < sizeof mode_command_bytes; ++i)
    EXPECT_EQ(glove_mode_command[i], mode_command_bytes[i]) << "command byte " << i;

  clock_set_unit_ns(0);
  scenario_clear();
  steer_release();
  char err[256] = "";
  uint64_t opened = clock_units();
  ASSERT_EQ(port_open(&port_sim, "", err, sizeof err), 0) << err;
  Hires();
  EXPECT_TRUE(glove_hires()) << "the program's mode command is the one the glove expects";
  int polls = 0;
  uint64_t loaded = 0;
  do {
    fdelay(8000);
    loaded = clock_units() + latch_units;
  } while (!glove_ready() && ++polls < 100);
  ASSERT_LT(polls, 100) << "no header byte";
  glove_sample gs{};
  getglove(&gs);
  port_close();
  uint8_t want[glove_report_bytes];
  glove_report_encode(motion_report((loaded - opened) / glove_report_period), want);
  EXPECT_EQ(0, memcmp(&gs, want + 1, sample_bytes));
}

// The port to copy reports as every backend must (platform/port/backend.h): the exit status, and
// one line starting "glovescope: " that says the way out.
TEST(GloveEnds, ThePortRefusesAnArgumentInOneLineWithTheWayOut) {
  char err[256] = "";
  EXPECT_EQ(port_sim.open("x", err, sizeof err), 2);
  EXPECT_EQ(std::string(err).rfind("glovescope: ", 0), 0u) << err;
  EXPECT_NE(std::string(err).find("use --port sim"), std::string::npos) << err;
  EXPECT_EQ(std::string(err).find('\n'), std::string::npos) << err;
}

TEST(GloveMotion, IsTheSameEveryRunAndStaysInReach) {
  int glitches = 0;
  for (uint64_t n = 1; n < 20000; n++) {
    glove_report a = motion_report(n), again = motion_report(n);
    ASSERT_EQ(0, memcmp(&a, &again, sizeof a));
    ASSERT_EQ(a.code, 0xFF) << "codes 0, 2 and 4 are commands to the program";
    ASSERT_GE(a.z, -22);
    ASSERT_LE(a.z, 42);
    glove_report p = motion_report(n - 1), q = motion_report(n + 1);
    EXPECT_LE(std::abs(a.b3 - p.b3), 1) << "byte 3 moves slowly";
    EXPECT_LE(std::abs(a.b4 - p.b4), 1) << "byte 4 moves slowly";
    EXPECT_LE(std::abs(a.z - p.z), 5);
    for (auto axis : {&glove_report::x, &glove_report::y}) {
      int step = std::abs(a.*axis - p.*axis), back = std::abs(a.*axis - q.*axis);
      if (step > 15 && back > 15) {
        glitches++;  // a glitch is one report off the path, not a jump that stays
        EXPECT_LE(std::abs(q.*axis - p.*axis), 10) << "report " << n;
      } else if (step > 15) {
        EXPECT_GT(std::abs(p.*axis - motion_report(n - 2).*axis), 15)
            << "report " << n << ": a jump must be a glitch or the return from one";
      } else {
        ASSERT_LE(std::abs(a.*axis), 100) << "report " << n;
      }
    }
  }
  // 20000 reports are about 330 s; a glitch every few seconds.
  EXPECT_GT(glitches, 40);
  EXPECT_LT(glitches, 160);
}

}  // namespace
