// SPDX-License-Identifier: MIT
// The glitch and hysteresis filters as tables: inputs from load -> what each leaves in the
// sample.  Each row starts from the filter's state as at load, which its reset restores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/deglitch.h"
#include "filters/dehyst.h"

namespace {

struct Row {
  const char* name;
  std::vector<int> x, y;  // raw inputs (y defaults to x)
  std::vector<int> code;  // control codes (default 0xFF for every sample)
  std::vector<int> out_x, out_y;
};

std::string join(const std::vector<int>& v) {
  std::string s;
  for (int i : v) {
    if (!s.empty()) s += ' ';
    s += std::to_string(i);
  }
  return s;
}

// Runs the filter on the row from its state at load; returns "x outs | y outs | untouched".
std::string run(void (*filter)(glove_sample*), const Row& r) {
  deglitch_reset();
  dehyst_reset();
  std::vector<int> xs, ys;
  bool untouched = true;
  for (size_t i = 0; i < r.x.size(); ++i) {
    glove_sample gs{int8_t(r.x[i]), int8_t(r.y.empty() ? r.x[i] : r.y[i]),     -7, 0x33,
                    0x44,           uint8_t(r.code.empty() ? 0xFF : r.code[i])};
    glove_sample before = gs;
    filter(&gs);
    xs.push_back(gs.x);
    ys.push_back(gs.y);
    untouched &=
        gs.z == before.z && gs.b3 == before.b3 && gs.b4 == before.b4 && gs.code == before.code;
  }
  return join(xs) + " | " + join(ys) + (untouched ? "" : " | bytes 2 to 5 changed");
}

void check(void (*filter)(glove_sample*), const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    std::string expect = join(r.out_x) + " | " + join(r.out_y.empty() ? r.out_x : r.out_y);
    EXPECT_EQ(run(filter, r), expect) << r.name;
  }
}

std::vector<int> rep(int v, int n) {
  return std::vector<int>(size_t(n), v);
}
std::vector<int> cat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(GlitchFilter, Table) {
  std::vector<int> alt;
  for (int i = 0; i < 8; ++i) alt.push_back(i % 2 ? 127 : -128);
  // A steady run of 10 first, so the filter has settled before the event under test; from load
  // that run itself comes out as settling_x and settling_y (x held twice and y once at the 0
  // the filter starts from, since the jump from 0 to 10 is a glitch to it).
  auto settled = [](std::vector<int> tail) { return cat(rep(10, 6), tail); };
  const std::vector<int> settling_x = {0, 0, 10, 10, 10, 10}, settling_y = {0, 10, 10, 10, 10, 10};
  check(
      deglitch,
      {
          {"steady 40 from load", rep(40, 6), {}, {}, {0, 0, 0, 0, 40, 40}, {0, 0, 0, 40, 40, 40}},
          {"steady 12", rep(12, 4), {}, {}, {0, 0, 12, 12}, {0, 12, 12, 12}},
          {"steady -9", rep(-9, 4), {}, {}, {0, 0, -9, -9}, {0, -9, -9, -9}},
          {"steady 8 passes", rep(8, 4), {}, {}, rep(8, 4), {}},
          {"steady -8 passes", rep(-8, 4), {}, {}, rep(-8, 4), {}},
          {"single-sample spike",
           settled({30, 10, 10, 10}),
           {},
           {},
           cat(settling_x, rep(10, 4)),
           cat(settling_y, rep(10, 4))},
          {"step to 30",
           settled({30, 30, 30, 30, 30}),
           {},
           {},
           cat(settling_x, {10, 10, 10, 10, 30}),
           cat(settling_y, {10, 10, 10, 30, 30})},
          {"step of 9",
           settled({19, 19, 19}),
           {},
           {},
           cat(settling_x, {10, 10, 19}),
           cat(settling_y, {10, 19, 19})},
          {"step of 8 passes",
           settled({18, 18}),
           {},
           {},
           cat(settling_x, {18, 18}),
           cat(settling_y, {18, 18})},
          {"spike of 8",
           cat(rep(0, 4), {8, 0, 0, 0}),
           {},
           {},
           cat(rep(0, 4), {8, 8, 8, 0}),
           cat(rep(0, 4), {8, 8, 0, 0})},
          {"halving toward minus infinity",
           {-6, -5, 1, 1, 1},
           {},
           {},
           {-6, -5, -5, -5, 1},
           {-6, -5, -5, 1, 1}},
          {"control code 0 on every sample",
           {40, 5, -20, 8, -9},
           {},
           rep(0, 5),
           {0, 5, 0, 8, 0},
           {}},
          {"one control code 0 in a steady run",
           rep(40, 10),
           {},
           cat(rep(0xFF, 5), cat({0}, rep(0xFF, 4))),
           {0, 0, 0, 0, 40, 0, 0, 0, 0, 40},
           {0, 0, 0, 40, 40, 0, 0, 0, 40, 40}},
          {"extremes alternate without overflow", alt, {}, {}, rep(0, 8), {}},
          {"axes are independent", rep(40, 5), rep(3, 5), {}, {0, 0, 0, 0, 40}, rep(3, 5)},
          {"codes 2 and 4 do not restart",
           rep(40, 6),
           {},
           {2, 4, 2, 4, 2, 4},
           {0, 0, 0, 0, 40, 40},
           {0, 0, 0, 40, 40, 40}},
      });
}

TEST(HysteresisFilter, Table) {
  auto settled10 = [](std::vector<int> tail) { return cat({10}, tail); };  // out 8 after it
  std::vector<int> ramp = {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0, -1};
  check(dehyst, {
                    {"steady 40 from load", rep(40, 4), {}, {}, rep(38, 4), {}},
                    {"steady 127 from load", rep(127, 3), {}, {}, rep(125, 3), {}},
                    {"first sample 0", {0}, {}, {}, {-2}, {}},
                    {"control code 0 restarts at 0",
                     {-2, 0, 2, 3, -3, 127, -128},
                     {},
                     rep(0, 7),
                     {0, 0, 0, 1, -1, 125, -126},
                     {}},
                    {"ramp up and back",
                     ramp,
                     {},
                     cat({0}, rep(0xFF, 13)),
                     {0, 0, 0, 1, 2, 3, 4, 4, 4, 4, 4, 3, 2, 1},
                     {}},
                    {"spike of 4", settled10({14, 10}), {}, {}, {8, 12, 12}, {}},
                    {"spike of 5", settled10({15, 10}), {}, {}, {8, 13, 12}, {}},
                    {"spike of 20", settled10({30, 10}), {}, {}, {8, 28, 12}, {}},
                    {"small steps down", settled10({7, 6, 5}), {}, {}, {8, 8, 8, 7}, {}},
                    {"axes are independent", rep(40, 3), rep(-40, 3), {}, rep(38, 3), rep(-42, 3)},
                    // From load, -128 and -127 put the output below anything a byte holds; the
                    // views get -128, never a value wrapped round to the top of the screen.
                    {"-128 from load",
                     {-128, -128, -127, -126, -120},
                     {},
                     {},
                     {-128, -128, -128, -128, -122},
                     {}},
                    {"-127 from load", {-127}, {}, {}, {-128}, {}},
                });
}

}  // namespace
