// SPDX-License-Identifier: MIT
// Line graphics on the in-memory screen.
#include <gtest/gtest.h>

#include "tests/doubles/rooms.h"
#include "tests/unit/screen_probe.h"

namespace {

// Each line is probed at its ends and just past them, so a missing end point or an overshoot
// shows. The total catches stray pixels elsewhere: 4 + 4 + 4 for the three longer lines and 1 for
// the point make 13.
TEST(Graphics, LinesIncludeBothEndPointsInTheCurrentColour) {
  EXPECT_EQ(in_fresh_rooms([] {
              start_headless_screen();
              setcolor(12);
              line(10, 20, 13, 20);  // horizontal
              // The end row is above the start row, so the drawing has to step towards smaller y
              // and still include row 37.
              line(30, 40, 30, 37);  // vertical, drawn upwards
              line(50, 50, 53, 53);  // diagonal
              line(70, 70, 70, 70);  // a single point
              return pixels_at({{9, 20},
                                {10, 20},
                                {13, 20},
                                {14, 20},
                                {30, 36},
                                {30, 37},
                                {30, 40},
                                {30, 41},
                                {50, 50},
                                {51, 51},
                                {53, 53},
                                {54, 54},
                                {70, 70}}) +
                     " n=" + std::to_string(count_colour(12));
            }),
            "0 12 12 0 0 12 12 0 12 12 12 0 12 n=13");
}

// The expected total adds up what stays visible of each line: columns 638-639, columns 0-1, rows
// 0-2, rows 470-479 and three diagonal pixels, 20 in all. No two of these share a pixel, so the
// sum is exact.
TEST(Graphics, LinesAreClippedAtTheScreensEdges) {
  EXPECT_EQ(in_fresh_rooms([] {
              start_headless_screen();
              setcolor(15);
              line(638, 5, 645, 5);    // runs off the right edge
              line(-3, 7, 1, 7);       // starts left of the screen
              line(3, -10, 3, 2);      // starts above
              line(5, 470, 5, 900);    // runs off the bottom
              // Adds nothing to the total; pixels wrapped round onto another row would raise it.
              line(700, 10, 800, 10);  // wholly outside
              line(-5, -5, 2, 2);      // diagonal entering at the corner
              return pixels_at({{638, 5},
                                {639, 5},
                                {0, 7},
                                {1, 7},
                                {2, 7},
                                {3, 0},
                                {3, 2},
                                {3, 3},
                                {5, 479},
                                {0, 0},
                                {2, 2}}) +
                     " n=" + std::to_string(count_colour(15));
            }),
            "15 15 15 15 0 15 15 0 15 15 15 n=" + std::to_string(2 + 2 + 3 + 10 + 3));
}

TEST(Graphics, RectangleIsFourLinesAndReversedCornersGiveTheSameOutline) {
  auto outline = [](int l, int t, int r, int b) {
    return in_fresh_rooms([=] {
      start_headless_screen();
      setcolor(15);
      rectangle(l, t, r, b);
      // Built from a pointer range because background pixels are zero bytes, which would end a C
      // string. Pixel (x, y) is then at y * 640 + x.
      std::string s(screen_pixels(), screen_pixels() + screen_w * screen_h);
      return s;
    });
  };
  std::string forward = outline(290, 210, 350, 270);
  EXPECT_EQ(outline(350, 270, 290, 210), forward);
  // Only left and right are swapped here, so each axis must cope with reversal by itself.
  EXPECT_EQ(outline(350, 210, 290, 270), forward);
  // 61 pixels a side: 4 * 60 pixels in all, corners counted once.
  int n = 0;
  for (char c : forward) n += c == 15;
  EXPECT_EQ(n, 240);
  EXPECT_EQ(forward[210 * 640 + 290], 15);
  EXPECT_EQ(forward[270 * 640 + 350], 15);
  // One pixel inside the top left corner: the rectangle is not filled.
  EXPECT_EQ(forward[211 * 640 + 291], 0);
}

TEST(Graphics, ClearMakesEveryPixelBackground) {
  EXPECT_EQ(in_fresh_rooms([] {
              start_headless_screen();
              setcolor(15);
              // The outline runs along the screen's outermost pixels, so a clear that stopped
              // short of an edge would leave colour behind.
              rectangle(0, 0, 639, 479);
              cleardevice();
              return std::to_string(count_colour(0));
            }),
            std::to_string(640 * 480));
}

}  // namespace
