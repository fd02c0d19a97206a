// SPDX-License-Identifier: MIT
// The waveform trace: a VCD of the clock, latch and data lines that a waveform viewer opens,
// with every pulse where the program made it.  Each trace starts from the clock and the waveform
// as at load: both are reset before it, and the clock again after it.
#include "outputs/files/vcd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/common/outfile.h"
#include "platform/port.h"
#include "platform/port/stretch.h"
#include "tests/doubles/stand_in_port.h"

namespace {

std::string trace_path() {
  return ::testing::TempDir() + "/gs_vcd_" + std::to_string(getpid());
}

// Makes a trace of `bytes` byte reads after a wait of 10 units, at this delay unit; every 64th
// wait is a long one, where the queue is written, as the program's poll wait is.
std::string make_trace(uint32_t unit_ns, std::vector<uint8_t> bytes, const std::string& path) {
  clock_reset();
  vcd_reset();
  use_scripted_port();
  clock_set_idle(outfile_service);
  script_readings(bits_of(bytes, 0x6f));
  char err[256];
  std::string fault;
  if (!vcd_open(path.c_str(), stretch_running, err, sizeof err)) {
    fault = err;
  } else {
    clock_set_unit_ns(unit_ns);  // after the open, as the program does
    clock_wait(10);
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i) clock_wait(i % 64 ? 150 : clock_long_wait);
      read_byte_by_hand();
    }
    vcd_close();
  }
  port_close();
  clock_reset();
  return fault;
}

struct change {
  uint64_t t;
  char line;  // c, l, d
  char v;     // 0, 1, x
  bool operator==(const change&) const = default;
};

struct parsed {
  std::string timescale;
  std::map<char, std::string> names;
  std::vector<change> changes;
  std::string fault;  // "" when the file is well formed
};

parsed parse(const std::string& text) {
  parsed p;
  std::istringstream in(text);
  std::string tok;
  bool defs = true;
  uint64_t t = 0;
  bool have_t = false;
  while (in >> tok) {
    if (defs) {
      if (tok == "$timescale") {
        std::string a, b;
        in >> a >> b;
        p.timescale = a + " " + b;
      } else if (tok == "$var") {
        std::string type, width, id, name;
        in >> type >> width >> id >> name;
        p.names[id[0]] = name;
      } else if (tok == "$enddefinitions") {
        defs = false;
      }
      continue;
    }
    if (tok == "$dumpvars" || tok == "$end" || tok == "$enddefinitions") continue;
    if (tok[0] == '#') {
      uint64_t next = std::stoull(tok.substr(1));
      if (have_t && next <= t) p.fault = "time " + tok + " does not move on";
      t = next;
      have_t = true;
    } else if (tok.size() == 2 && have_t) {
      p.changes.push_back({t, tok[1], tok[0]});
    } else {
      p.fault = "stray '" + tok + "'";
    }
  }
  return p;
}

std::vector<change> of_line(const parsed& p, char line) {
  std::vector<change> out;
  for (const change& c : p.changes)
    if (c.line == line) out.push_back(c);
  return out;
}

TEST(Vcd, DeclaresTheThreeGloveLinesInOneScope) {
  std::string path = trace_path();
  ASSERT_EQ(make_trace(1000, {0xa0}, path), "");
  std::string text = slurp(path);
  unlink(path.c_str());
  parsed p = parse(text);
  EXPECT_EQ(p.fault, "");
  EXPECT_NE(text.find("$scope module glove $end"), std::string::npos) << text;
  EXPECT_EQ(p.names, (std::map<char, std::string>{{'c', "clock"}, {'l', "latch"}, {'d', "data"}}));
}

// The waits in delay units, and each access a microsecond of its own.  So a byte read after
// 10 units: the idle write at 10 us, the latch up at 11, down at 16 + 2 (six units and two
// accesses on), then for each bit a read, the clock down and up, a microsecond apart.
TEST(Vcd, PulsesAndBitsLandWhereTheWritesAndReadsWere) {
  std::string path = trace_path();
  ASSERT_EQ(make_trace(1000, {0xa5}, path), "");
  parsed p = parse(slurp(path));
  unlink(path.c_str());
  ASSERT_EQ(p.fault, "");
  EXPECT_EQ(p.timescale, "1 us");

  const uint64_t u = 10, w = 16;
  std::vector<change> clock = {{u, 'c', 'x'}, {u, 'c', '1'}};
  std::vector<change> data = {{u, 'd', 'x'}};
  for (uint64_t bit = 0; bit < 8; ++bit) {
    clock.push_back({w + 4 + 3 * bit, 'c', '0'});
    clock.push_back({w + 5 + 3 * bit, 'c', '1'});
    char v = (0xa5 >> (7 - bit)) & 1 ? '1' : '0';
    if (data.back().v != v) data.push_back({w + 3 + 3 * bit, 'd', v});
  }
  EXPECT_EQ(of_line(p, 'c'), clock);
  EXPECT_EQ(
      of_line(p, 'l'),
      (std::vector<change>{{u, 'l', 'x'}, {u, 'l', '0'}, {u + 1, 'l', '1'}, {w + 2, 'l', '0'}}));
  EXPECT_EQ(of_line(p, 'd'), data);
}

// The time scale is the largest power of ten that divides both the delay unit and the 1 us of
// an access; the second access (the latch's rise) comes 10 units and one access in.
TEST(Vcd, TheTimeScaleFollowsTheDelayUnit) {
  struct row {
    uint32_t unit_ns;
    const char* timescale;
    uint64_t latch_up;  // in steps of the time scale
  };
  const row rows[] = {
      {1000, "1 us", 11},     {2000, "1 us", 21},  {10000, "1 us", 101},
      {100000, "1 us", 1001}, {100, "100 ns", 20}, {1, "1 ns", 1010},
      {333, "1 ns", 4330},    {0, "1 us", 11},  // no real unit: drawn at 1000 ns
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.unit_ns);
    std::string path = trace_path();
    ASSERT_EQ(make_trace(r.unit_ns, {0x00}, path), "");
    parsed p = parse(slurp(path));
    unlink(path.c_str());
    EXPECT_EQ(p.timescale, r.timescale);
    std::vector<change> latch = of_line(p, 'l');
    ASSERT_GE(latch.size(), 3u);
    EXPECT_EQ(latch[2], (change{r.latch_up, 'l', '1'}));
  }
}

// Far more than the buffer holds: nothing may be lost or doubled where it was flushed.
TEST(Vcd, ALongTraceLosesNothingAtTheBufferEdges) {
  std::string path = trace_path();
  std::vector<uint8_t> bytes(15000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37);
  ASSERT_EQ(make_trace(1000, bytes, path), "");
  std::string text = slurp(path);
  unlink(path.c_str());
  ASSERT_GT(text.size(), size_t(2) << 20);
  parsed p = parse(text);
  ASSERT_EQ(p.fault, "");
  size_t rises = 0, clock_falls = 0;
  for (const change& c : p.changes) {
    rises += c.line == 'l' && c.v == '1';
    clock_falls += c.line == 'c' && c.v == '0';
  }
  EXPECT_EQ(rises, bytes.size());
  EXPECT_EQ(clock_falls, 8 * bytes.size());
}

TEST(Vcd, AFileThatCannotBeMadeIsOneLineNamingIt) {
  char err[256] = "";
  EXPECT_FALSE(vcd_open("/nonexistent-dir/t.vcd", nullptr, err, sizeof err));
  std::string line = err;
  EXPECT_NE(line.find("/nonexistent-dir/t.vcd"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// sigrok reads the trace as three logic channels, with the latch pulse in it.
TEST(Vcd, SigrokOpensIt) {
  if (system("command -v sigrok-cli >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sigrok-cli";
  std::string path = trace_path() + ".vcd";
  const std::vector<uint8_t> bytes = {0xa0, 0x5a};
  ASSERT_EQ(make_trace(1000, bytes, path), "");
  std::string cmd = "sigrok-cli -i '" + path + "' -I vcd -O bits 2>&1";
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int status = pclose(f);
  unlink(path.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  for (const char* line : {"clock:", "latch:", "data:"})
    EXPECT_NE(out.find(line), std::string::npos) << out.substr(0, 2000);
  // The latch's own rows, joined: the output wraps each channel's bits into rows of its own,
  // interleaved with the others'.  A latch pulse of 6 units is 7 us high, one sample a
  // microsecond here: one such pulse a byte, and nothing else high.
  std::string latch;
  for (size_t at = 0; (at = out.find("latch:", at)) != std::string::npos;) {
    size_t end = std::min(out.find('\n', at), out.size());
    for (size_t i = at + 6; i < end; ++i)
      if (out[i] == '0' || out[i] == '1') latch += out[i];
    at = end;
  }
  std::vector<size_t> pulses;
  for (size_t i = 0; (i = latch.find('1', i)) != std::string::npos;) {
    size_t end = std::min(latch.find('0', i), latch.size());
    pulses.push_back(end - i);
    i = end;
  }
  EXPECT_EQ(pulses, std::vector<size_t>(bytes.size(), 7)) << latch.substr(0, 3000);
}

}  // namespace
