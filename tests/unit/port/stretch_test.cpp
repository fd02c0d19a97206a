// SPDX-License-Identifier: MIT
// Stretched transfers: a stand-in hardware port, one chosen access of which takes long, read by
// the link itself on a stand-in wall clock; the transfer it stretches is counted, shown, noted in
// the trace and marked in the waveform.  The delay unit is long (50 us, so a transfer is
// stretched past 7.5 ms) and the injected time longer still.  Each case starts from the clock,
// the detector, the status line and the waveform as at load (reset before it, and after it).
#include "platform/port/stretch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "glove/link.h"
#include "outputs/files/trace.h"
#include "outputs/files/vcd.h"
#include "platform/clock/clock.h"
#include "platform/port.h"
#include "platform/status/status.h"
#include "platform/wire.h"
#include "tests/doubles/fake_clock.h"
#include "tests/doubles/rooms.h"
#include "tests/doubles/stand_in_port.h"

namespace {

// The rooms a case uses, as at load.
void reset_all() {
  rooms_reset();
}

constexpr uint32_t unit_ns = 50000;
constexpr long injected_ns = 30000000;

int delay_at = -1;  // which write takes long (from 0), -1: none

// On the stand-in wall clock (tests/doubles/fake_clock.h) every look moves time on by a step,
// so that a transfer takes the same time to the nanosecond whatever else the machine is doing,
// and an access can be made to take exactly so much longer.
uint64_t extra_ns;
int extra_at;  // which write takes the extra time (from 0)

// A hardware port that sleeps inside one chosen access.
void write_slow(uint8_t) {
  if (int(stand_in.writes - 1) == delay_at) fake_time.t += injected_ns;
}
const stand_in_port slow_port = {
    .name = "slow", .hardware = true, .on_write = write_slow, .logged = false};

std::string title;
void title_sink(const char*, const char* ascii) {
  title = ascii;
}

struct outcome {
  uint64_t count, longest_ns;
  std::string field, title, trace, vcd;
};

// A sample's nine byte reads, as the link makes them, with the write `at` sleeping.
outcome read_sample(int at) {
  std::string dir = ::testing::TempDir() + "/gs_stretch_" + std::to_string(getpid());
  std::string out = [&] {
    reset_all();
    char err[256];
    delay_at = at;
    use_fake_clock();
    use_stand_in_port(slow_port);
    clock_set_unit_ns(unit_ns);
    if (!trace_open((dir + ".trace").c_str(), err, sizeof err)) return std::string(err);
    if (!vcd_open((dir + ".vcd").c_str(), stretch_running, err, sizeof err))
      return std::string(err);
    stretch_start(unit_ns);
    status_start("slow", true, false, title_sink);
    glove_sample s;
    getbyte();  // the header
    getglove(&s);
    status_tick();
    char field[128];
    status_fields(field, sizeof field, "|");
    trace_close();
    vcd_close();
    std::string seen = std::to_string(stretch_count()) + "\n" +
                       std::to_string(stretch_longest_ns()) + "\n" + field + "\n" + title;
    reset_all();
    return seen;
  }();
  outcome o{};
  size_t a = out.find('\n'), b = out.find('\n', a + 1), c = out.find('\n', b + 1);
  if (c == std::string::npos) {
    o.field = out;
    return o;
  }
  o.count = std::stoull(out.substr(0, a));
  o.longest_ns = std::stoull(out.substr(a + 1, b - a - 1));
  o.field = out.substr(b + 1, c - b - 1);
  o.title = out.substr(c + 1);
  o.trace = slurp(dir + ".trace");
  o.vcd = slurp(dir + ".vcd");
  unlink((dir + ".trace").c_str());
  unlink((dir + ".vcd").c_str());
  return o;
}

// What sigrok makes of a waveform: each line's levels as rows of bits.
std::string sigrok_bits(const std::string& vcd) {
  std::string path = ::testing::TempDir() + "/gs_stretch_sr_" + std::to_string(getpid()) + ".vcd";
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return "cannot write " + path;
  fwrite(vcd.data(), 1, vcd.size(), f);
  fclose(f);
  std::string out;
  if (FILE* p = popen(("sigrok-cli -i '" + path + "' -I vcd -O bits:width=0 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  unlink(path.c_str());
  return out;
}

// A byte read is 19 writes: idle, latch up, latch down after the pulse, then eight clock
// pulses of two.  The first byte only shows how fast this port is; the third is stretched.
constexpr int byte_writes = 19, third = 2 * byte_writes;

TEST(StretchedTransfers, TheOneStretchedIsCountedShownNotedAndMarked) {
  struct injected {
    const char* where;
    int at;
    const char* what;  // in the note; null: nothing counted
  };
  for (injected c :
       {injected{"nowhere", -1, nullptr},
        injected{"inside the write that raises the latch", third + 1, "the latch pulse took"},
        injected{"in the latch pulse", third + 2, "the latch pulse took"},
        injected{"in the fifth clock pulse", third + 3 + 9, "the byte took"},
        injected{"inside the byte's last clock write", third + 18, "the byte took"},
        injected{"before the latch pulse, in the pause", third, nullptr}}) {
    SCOPED_TRACE(c.where);
    outcome o = read_sample(c.at);
    if (!c.what) {
      EXPECT_EQ(o.count, 0u) << o.trace;
      EXPECT_EQ(o.field, "|0 stretched");
      EXPECT_EQ(o.trace.find("# "), std::string::npos);
      EXPECT_NE(o.vcd.find("$var wire 1 s stretched $end"), std::string::npos);
      EXPECT_EQ(o.vcd.find("\n1s\n"), std::string::npos);
      continue;
    }
    EXPECT_EQ(o.count, 1u);
    EXPECT_GE(o.longest_ns, uint64_t(injected_ns));
    EXPECT_EQ(o.field.rfind("|1 stretched (longest ", 0), 0u) << o.field;
    EXPECT_NE(o.title.find(" - 1 stretched (longest "), std::string::npos) << o.title;
    // The note follows the write that ended the stretched transfer, once.
    std::string note = "# stretched transfer 1: " + std::string(c.what);
    size_t at = o.trace.find(note);
    ASSERT_NE(at, std::string::npos) << o.trace;
    EXPECT_EQ(o.trace.find("# ", at + 1), std::string::npos);
    EXPECT_EQ(o.trace.rfind("port_write 0x278 0x01\n", at) + 22, at);
    // The marker: the stretched line high once, with the write that ended the transfer (the
    // latch or the clock back high), and low again at the next step.
    size_t mark = o.vcd.find("\n1s\n");
    ASSERT_NE(mark, std::string::npos) << o.vcd;
    EXPECT_EQ(o.vcd.find("\n1s\n", mark + 1), std::string::npos);
    size_t stamp = o.vcd.rfind("\n#", mark);
    std::string at_mark = o.vcd.substr(stamp, mark - stamp);
    EXPECT_TRUE(at_mark.ends_with("\n0l") || at_mark.ends_with("\n1c")) << at_mark;
    size_t next = o.vcd.find("\n#", mark);
    EXPECT_EQ(o.vcd.find("\n0s\n", next), o.vcd.find('\n', next + 1)) << o.vcd.substr(next, 40);
    // And a waveform viewer shows it: sigrok reads the line, with its one high step.
    if (system("command -v sigrok-cli >/dev/null 2>&1") != 0) continue;
    std::string bits = sigrok_bits(o.vcd);
    size_t row = bits.find("stretched:");
    ASSERT_NE(row, std::string::npos) << bits.substr(0, 400);
    EXPECT_NE(bits.find('1', row), std::string::npos);
  }
}

// A hardware port on the stand-in clock, one access of which takes longer.
void write_timed(uint8_t) {
  if (int(stand_in.writes - 1) == extra_at) fake_time.t += extra_ns;
}
const stand_in_port timed_port = {
    .name = "timed", .hardware = true, .on_write = write_timed, .logged = false};

// The threshold itself: one access of one byte is made to take exactly `extra` ns more.  More
// than the pause between two bytes (150 units) over the fastest is stretched; the pause itself
// is not.
TEST(StretchedTransfers, MoreThanThePauseBetweenBytesOverTheFastestIsStretched) {
  constexpr uint32_t unit = 1000;
  constexpr uint64_t pause_ns = uint64_t(byte_pause) * unit;
  static_assert(byte_pause == 150);
  struct longer {
    uint64_t extra_ns;
    const char* counted;
  };
  for (longer c : {longer{0, "0"}, longer{pause_ns / 3 + 1, "0"}, longer{pause_ns, "0"},
                   longer{pause_ns + 1, "1"}}) {
    std::string out = [&] {
      reset_all();
      use_fake_clock();
      extra_ns = c.extra_ns;
      extra_at = third + 3 + 9;  // in the fifth clock pulse of the third byte
      use_stand_in_port(timed_port);
      clock_set_unit_ns(unit);
      clock_fix_spin(200000);
      stretch_start(unit);
      glove_sample s;
      getbyte();
      getglove(&s);
      std::string counted = std::to_string(stretch_count());
      reset_all();
      return counted;
    }();
    EXPECT_EQ(out, c.counted) << c.extra_ns << " ns longer";
  }
}

}  // namespace
