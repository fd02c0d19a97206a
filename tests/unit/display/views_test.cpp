// SPDX-License-Identifier: MIT
// The strip chart and the position box: chosen pixels after chosen samples, each case from the
// views and the screen as at load (drawp_reset, drawthing_reset: tests/doubles/rooms.h).
#include <gtest/gtest.h>

#include "display/drawp.h"
#include "display/drawthing.h"
#include "tests/doubles/rooms.h"
#include "tests/unit/screen_probe.h"

namespace {

// A coordinate outside -128..127 would wrap in the int8_t casts. The default code 0xFF neither
// clears the chart nor freezes the box.
glove_sample at(int x, int y, int z = 0, int code = 0xFF) {
  return glove_sample{int8_t(x), int8_t(y), int8_t(z), 0, 0, uint8_t(code)};
}

// Each sample moves the sweep on by one pair of columns, so 320 samples fill the 640-column
// screen.
void chart(int n, int x, int y, int code = 0xFF) {
  for (int i = 0; i < n; ++i) {
    glove_sample gs = at(x, y, 0, code);
    drawp(&gs);
  }
}

// A value v lands on row 240 - 2v. The x dash (colour 15) covers both columns of the pair; the y
// dash (12) starts on the second and runs one column into the next pair, so on row 260 columns 1
// and 2 are lit and column 0 is not.
TEST(StripChart, FirstSampleOnTheFirstPairAndTheThreeHundredTwentyFirstBackOnIt) {
  EXPECT_EQ(
      in_fresh_rooms([] {
        start_headless_screen();
        chart(1, 10, -10);  // x on row 220, y on row 260
        std::string first =
            pixels_at({{0, 220}, {1, 220}, {2, 220}, {0, 260}, {1, 260}, {2, 260}, {3, 260}});
        chart(319, 0, 0);  // the rest of the sweep, on row 240
        chart(1, 50, 50);  // the 321st: on 0-1 again, over the first, row 140
        // Column 1 of row 260 must be black again, because a pair is blanked from top to bottom
        // before it is drawn on; column 2 of row 240 belongs to the second sample and must
        // survive.
        std::string again = pixels_at(
            {{0, 220}, {1, 260}, {0, 140}, {1, 140}, {2, 140}, {2, 240}, {638, 240}, {639, 240}});
        return first + " | " + again;
      }),
      "15 15 0 0 12 12 0 | 0 0 15 12 12 15 15 12");
}

TEST(StripChart, YDashOnTheLastPairIsClippedAndTheNextSampleWraps) {
  EXPECT_EQ(in_fresh_rooms([] {
              start_headless_screen();
              chart(319, 0, 0);
              chart(1, 20, 30);  // pair 638-639: x row 200, y row 180
              // The y dash would cover columns 639 and 640; the probe at (0, 180) shows that the
              // missing half does not come round to the left edge.
              std::string last = pixels_at({{638, 200}, {639, 200}, {639, 180}, {0, 180}});
              chart(1, -20, -30);  // back to 0-1
              return last + " " + pixels_at({{0, 280}, {1, 300}, {2, 300}, {639, 180}});
            }),
            "15 15 12 0 15 12 12 12");
}

TEST(StripChart, ControlCodeFourClearsTheScreenMidSweepAndRestartsAtTheLeft) {
  EXPECT_EQ(in_fresh_rooms([] {
              start_headless_screen();
              chart(100, 5, 5);
              setcolor(15);
              rectangle(400, 100, 420, 120);  // as if the box were there
              chart(1, 0, 0, 4);
              // The sample that carries code 4 is itself plotted after the clearing, as one white
              // pixel and two light red ones: 3 lit.
              int lit = 640 * 480 - count_colour(0);
              std::string s = std::to_string(lit) + " " +
                              pixels_at({{0, 240}, {1, 240}, {2, 240}, {400, 100}, {10, 230}});
              chart(1, 0, 0);
              return s + " " + pixels_at({{2, 240}, {3, 240}, {4, 240}});
            }),
            "3 15 12 12 0 0 15 12 12");
}

TEST(StripChart, OtherControlCodesChangeNothingAndValuesOffTheScreenLeaveOnlyTheBar) {
  EXPECT_EQ(in_fresh_rooms([] {
              start_headless_screen();
              setcolor(15);
              // Four samples blank 8 of this line's 640 columns, leaving 632. The other white
              // pixels counted are one for each sample at 0, 0, where the y dash hides half the x
              // dash, and two for the last sample, whose dashes lie on different rows.
              line(0, 100, 639, 100);
              chart(1, 0, 0, 0);
              chart(1, 0, 0, 2);
              // The rows would be -2 and 480, just past each edge, yet the sample still uses up
              // pair 4-5.
              chart(1, 121, -120);  // both dashes off the screen
              chart(1, 120, -119);  // rows 0 and 478
              return pixels_at({{0, 100},
                                {2, 100},
                                {4, 100},
                                {5, 100},
                                {6, 100},
                                {7, 100},
                                {4, 0},
                                {6, 0},
                                {7, 0},
                                {7, 478},
                                {8, 478}}) +
                     " " + std::to_string(count_colour(15));
            }),
            "0 0 0 0 0 0 0 15 15 12 12 " + std::to_string(632 + 1 + 1 + 2));
}

TEST(StripChart, EqualXAndYEndLightRedAtThePairsSecondColumn) {
  EXPECT_EQ(in_fresh_rooms([] {
              start_headless_screen();
              chart(3, 0, 0);
              chart(1, 7, 7);  // pair 6-7, row 226
              return pixels_at({{6, 226}, {7, 226}, {8, 226}, {5, 226}});
            }),
            "15 12 12 0");
}

// The white count at the end catches leftovers that the probes miss. Copying an initializer_list
// copies no elements, so the caller's list must outlive this call.
std::string box_after(std::vector<glove_sample> samples,
                      std::initializer_list<std::pair<int, int>> probe) {
  return in_fresh_rooms([=] {
    start_headless_screen();
    for (const auto& s : samples) drawthing(&s);
    return pixels_at(probe) + " " + std::to_string(count_colour(15));
  });
}

// The box is centred on (320 + 2x, 240 - 2y) and reaches z + 30 pixels each way: 30 at z = 0, and
// -1 at z = -31, which merely swaps the corners. With y = 127 and z = -17 the centre is row -14
// and the bottom edge row -1, just out of sight. In the erasing case (350, 225) lies on both
// outlines, so it stays white only if the old box goes before the new one is drawn.
TEST(PositionBox, CentreSizeAndItsEdgeCases) {
  struct Case {
    const char* name;
    std::vector<glove_sample> samples;
    std::initializer_list<std::pair<int, int>> probe;
    std::string expect;
  } cases[] = {
      {"x = y = z = 0: from (290, 210) to (350, 270)",
       {at(0, 0, 0)},
       {{290, 210}, {350, 270}, {289, 210}, {291, 211}, {320, 240}},
       "15 15 0 0 0 240"},
      {"z = -30: one pixel at the centre", {at(10, -10, -30)}, {{340, 260}, {341, 260}}, "15 0 1"},
      {"z = -31 draws the outline of z = -29",
       {at(0, 0, -31)},
       {{319, 239}, {321, 241}, {320, 240}},
       "15 15 0 8"},
      {"z = 127: 315 pixels a side, clipped to the screen",
       {at(0, 0, 127)},
       {{163, 83}, {477, 397}},
       "15 15 " + std::to_string(4 * 314)},
      {"wholly above the screen draws nothing visible", {at(0, 127, -17)}, {{320, 0}}, "0 0"},
      {"the next sample erases the old box",
       {at(0, 0, 0), at(10, 10, -20)},
       {{290, 210}, {330, 220}, {350, 225}, {350, 240}},
       "0 15 15 0 80"},
      {"the same box twice ends white", {at(0, 0, 0), at(0, 0, 0)}, {{290, 210}}, "15 240"},
      {"a first sample with code 2 draws nothing", {at(0, 0, 0, 2)}, {{290, 210}}, "0 0"},
      {"code 2 keeps the box",
       {at(0, 0, 0), at(20, 20, 0, 2), at(30, 30, 0, 2)},
       {{290, 210}, {350, 270}},
       "15 15 240"},
  };
  for (const auto& c : cases) EXPECT_EQ(box_after(c.samples, c.probe), c.expect) << c.name;
}

TEST(PositionBox, FrozenByCodeTwoWhileTheChartCutsThroughIt) {
  EXPECT_EQ(in_fresh_rooms([] {
              start_headless_screen();
              glove_sample first = at(0, 0, 0);
              drawthing(&first);
              chart(145, 100, 100);          // to pair 288-289; the dashes run above the box
              for (int i = 0; i < 3; ++i) {  // pairs 290..295 while the box is frozen
                glove_sample s = at(100, 100, 0, 2);
                // The chart blanks its pair right through the box, and the code 2 sample that
                // follows must not repair the gap.
                drawp(&s);
                drawthing(&s);
              }
              // The erase bars have cut the box's left edge and its top and bottom on
              // 290-295; a sample with another code draws the box whole again.
              std::string cut = pixels_at({{296, 210}, {295, 210}, {290, 240}, {298, 270}});
              // The position is the same as before, so this also shows that an unmoved box is
              // still redrawn.
              glove_sample again = at(0, 0, 0);
              drawthing(&again);
              return cut + " " + pixels_at({{295, 210}, {290, 240}});
            }),
            "15 0 0 15 15 15");
}

}  // namespace
