// SPDX-License-Identifier: MIT
// The window's key and pointer mappings, without a display.
#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/common/screen.h"
#include "platform/video/window_input.h"
#include "platform/video/window_steering.h"

namespace {

struct key_case {
  int key, mods, n, c0, c1;
};

TEST(WindowKeys, Table) {
  constexpr int S = window_mod_shift, C = window_mod_caps, K = window_mod_ctrl;
  const key_case cases[] = {
      {'a', 0, 1, 'a', 0},
      {'a', S, 1, 'A', 0},
      {'a', C, 1, 'A', 0},
      {'a', S | C, 1, 'a', 0},
      {'z', S, 1, 'Z', 0},
      {'c', K, 1, 3, 0},
      {' ', 0, 1, ' ', 0},
      {' ', S, 1, ' ', 0},
      {'1', 0, 1, '1', 0},
      {'1', S, 1, '!', 0},
      {'2', S, 1, '@', 0},
      {'0', S, 1, ')', 0},
      {'-', S, 1, '_', 0},
      {'=', S, 1, '+', 0},
      {'[', S, 1, '{', 0},
      {'\\', S, 1, '|', 0},
      {';', S, 1, ':', 0},
      {'\'', S, 1, '"', 0},
      {',', S, 1, '<', 0},
      {'/', S, 1, '?', 0},
      {'`', S, 1, '~', 0},
      {'1', C, 1, '1', 0},
      {'~', 0, 1, '~', 0},
      {SDLK_RETURN, 0, 1, 13, 0},
      {SDLK_KP_ENTER, 0, 1, 13, 0},
      {SDLK_ESCAPE, 0, 1, 27, 0},
      {SDLK_BACKSPACE, 0, 1, 8, 0},
      {SDLK_TAB, 0, 1, 9, 0},
      {SDLK_KP_5, 0, 1, '5', 0},
      {SDLK_KP_PLUS, 0, 1, '+', 0},
      {SDLK_F1, 0, 2, 0, 59},
      {SDLK_F5, 0, 2, 0, 63},
      {SDLK_F10, 0, 2, 0, 68},
      {SDLK_F11, 0, 2, 0, 133},
      {SDLK_F12, 0, 2, 0, 134},
      {SDLK_HOME, 0, 2, 0, 71},
      {SDLK_UP, 0, 2, 0, 72},
      {SDLK_PAGEUP, 0, 2, 0, 73},
      {SDLK_LEFT, 0, 2, 0, 75},
      {SDLK_RIGHT, 0, 2, 0, 77},
      {SDLK_END, 0, 2, 0, 79},
      {SDLK_DOWN, 0, 2, 0, 80},
      {SDLK_PAGEDOWN, 0, 2, 0, 81},
      {SDLK_INSERT, 0, 2, 0, 82},
      {SDLK_DELETE, 0, 2, 0, 83},
      {SDLK_UP, S, 2, 0, 72},
      {SDLK_LSHIFT, 0, 0, 0, 0},
      {SDLK_RSHIFT, S, 0, 0, 0},
      {SDLK_LCTRL, 0, 0, 0, 0},
      {SDLK_RCTRL, 0, 0, 0, 0},
      {SDLK_LALT, 0, 0, 0, 0},
      {SDLK_RALT, 0, 0, 0, 0},
      {SDLK_LGUI, 0, 0, 0, 0},
      {SDLK_RGUI, 0, 0, 0, 0},
      {SDLK_CAPSLOCK, 0, 0, 0, 0},
      {SDLK_NUMLOCKCLEAR, 0, 0, 0, 0},
      {SDLK_PRINTSCREEN, 0, 2, 0, 0},  // no code of its own, but still a key
      {SDLK_F13, 0, 2, 0, 0},
  };
  for (const key_case& k : cases) {
    uint8_t out[2] = {0xee, 0xee};
    int n = window_key_codes(k.key, k.mods, out);
    SCOPED_TRACE(testing::Message()
                 << "key 0x" << std::hex << k.key << std::dec << " mods " << k.mods);
    ASSERT_EQ(n, k.n);
    if (n >= 1) {
      EXPECT_EQ(out[0], k.c0);
    }
    if (n >= 2) {
      EXPECT_EQ(out[1], k.c1);
    }
  }
}

TEST(WindowKeys, EveryPrintableKeyGivesOnePrintableCode) {
  for (int c = 32; c <= 126; ++c) {
    for (int m = 0; m < 4; ++m) {
      uint8_t out[2];
      int n = window_key_codes(c, m, out);
      EXPECT_TRUE(n == 1 && out[0] >= 32 && out[0] <= 126) << "key " << c << " mods " << m;
    }
  }
}

TEST(WindowFit, ScaleAndOffsets) {
  struct {
    int w, h, scale, x, y;
  } cases[] = {
      {640, 480, 1, 0, 0},       {1280, 960, 2, 0, 0},  {1920, 1080, 2, 320, 60},
      {1279, 960, 1, 319, 240},  {700, 500, 1, 30, 10}, {2000, 960, 2, 360, 0},
      {320, 240, 1, -160, -120}, {1920, 1440, 3, 0, 0}, {0, 0, 1, -320, -240},
  };
  for (auto& c : cases) {
    window_view v = window_fit(c.w, c.h);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(v.scale, c.scale);
    EXPECT_EQ(v.x, c.x);
    EXPECT_EQ(v.y, c.y);
  }
}

TEST(WindowFit, InitialScaleForADesktop) {
  EXPECT_EQ(window_scale_for(1920, 1050), 2);  // a 1080p desktop less a panel
  EXPECT_EQ(window_scale_for(1600, 1200), 2);
  EXPECT_EQ(window_scale_for(3840, 2160), 4);
  EXPECT_EQ(window_scale_for(800, 600), 1);
  EXPECT_EQ(window_scale_for(100, 100), 1);
}

TEST(WindowPointer, Table) {
  struct {
    int w, h, px, py;
    bool active;
    int x, y;
  } cases[] = {
      // scale 1, no letterbox
      {640, 480, 320, 240, true, 0, 0},
      {640, 480, 321, 239, true, 0, 0},
      {640, 480, 322, 238, true, 1, 1},
      {640, 480, 319, 241, true, -1, -1},
      {640, 480, 0, 0, true, -128, 120},   // x clamped (-160)
      {640, 480, 639, 0, true, 127, 120},  // x clamped (159)
      {640, 480, 0, 479, true, -128, -120},
      {640, 480, 639, 479, true, 127, -120},
      {640, 480, 64, 240, true, -128, 0},
      {640, 480, 66, 240, true, -127, 0},
      {640, 480, 574, 240, true, 127, 0},
      {640, 480, 576, 240, true, 127, 0},
      {640, 480, 640, 240, false, 0, 0},
      {640, 480, -1, 240, false, 0, 0},
      {640, 480, 320, 480, false, 0, 0},
      // scale 1 letterboxed: the picture at 30,10 in 700 x 500
      {700, 500, 350, 250, true, 0, 0},
      {700, 500, 30, 10, true, -128, 120},
      {700, 500, 29, 10, false, 0, 0},
      {700, 500, 30, 9, false, 0, 0},
      {700, 500, 669, 489, true, 127, -120},
      {700, 500, 670, 489, false, 0, 0},
      {700, 500, 669, 490, false, 0, 0},
      // scale 2, no letterbox
      {1280, 960, 640, 480, true, 0, 0},
      {1280, 960, 643, 479, true, 0, 0},
      {1280, 960, 644, 476, true, 1, 1},
      {1280, 960, 0, 0, true, -128, 120},
      {1280, 960, 1279, 959, true, 127, -120},
      {1280, 960, 1280, 959, false, 0, 0},
      // scale 2 letterboxed: the picture at 320,60 in 1920 x 1080
      {1920, 1080, 960, 540, true, 0, 0},
      {1920, 1080, 320, 60, true, -128, 120},
      {1920, 1080, 319, 60, false, 0, 0},
      {1920, 1080, 320, 59, false, 0, 0},
      {1920, 1080, 1599, 1019, true, 127, -120},
      {1920, 1080, 1600, 1019, false, 0, 0},
      {1920, 1080, 1599, 1020, false, 0, 0},
      {1920, 1080, 960 + 2 * 40, 540 - 2 * 40, true, 20, 20},
      {1920, 1080, 960 - 2 * 40, 540 + 2 * 40, true, -20, -20},
      // a window smaller than the picture: scale 1, centred, cropped
      {320, 240, 160, 120, true, 0, 0},
      {320, 240, 0, 0, true, -80, 60},
  };
  for (auto& c : cases) {
    window_steer s = window_pointer(c.px, c.py, window_fit(c.w, c.h));
    SCOPED_TRACE(testing::Message()
                 << "pointer " << c.px << "," << c.py << " in " << c.w << "x" << c.h);
    ASSERT_EQ(s.active, c.active);
    if (s.active) {
      EXPECT_EQ(s.x, c.x);
      EXPECT_EQ(s.y, c.y);
    }
  }
}

// The box's centre (320 + 2x, 240 - 2y) is the pixel under the pointer or its neighbour.
TEST(WindowPointer, TheBoxCentreIsUnderThePointer) {
  window_view v = window_fit(640, 480);
  for (int row = 0; row < 480; ++row) {
    for (int col = 64; col < 576; ++col) {
      window_steer s = window_pointer(col, row, v);
      int cx = 320 + 2 * s.x, cy = 240 - 2 * s.y;
      ASSERT_TRUE(s.active && (cx == col || cx == col - 1) && (cy == row || cy == row + 1))
          << "pointer " << col << "," << row << " gives " << s.x << "," << s.y;
    }
  }
}

TEST(WindowPointer, ButtonsAndWheel) {
  EXPECT_EQ(window_button_code(false, false, false), 0xff);
  EXPECT_EQ(window_button_code(true, false, false), 4);
  EXPECT_EQ(window_button_code(false, false, true), 2);
  EXPECT_EQ(window_button_code(false, true, false), 0);
  EXPECT_EQ(window_button_code(true, true, true), 4);
  EXPECT_EQ(window_button_code(false, true, true), 2);
  EXPECT_EQ(window_wheel_z(0, 1), 4);
  EXPECT_EQ(window_wheel_z(0, -1), -4);
  EXPECT_EQ(window_wheel_z(0, 3), 12);
  EXPECT_EQ(window_wheel_z(124, 1), 127);
  EXPECT_EQ(window_wheel_z(127, 1), 127);
  // Down to the point where the box (half-size z + 30) is smallest, and no further.
  EXPECT_EQ(window_wheel_z(-28, -1), -30);
  EXPECT_EQ(window_wheel_z(-30, -1), -30);
  EXPECT_EQ(window_wheel_z(-128, -5), -30);
  EXPECT_EQ(window_wheel_z(-30, 1), -26);
  EXPECT_EQ(window_wheel_z(100, 0), 100);
}

// The pointer as the glove, step by step from a window just opened: each row is a look at the
// pointer (or, with wheel set, notches of the wheel first) and what the glove is told.
// "release", "set x y z code", "title", or "-" for nothing.
struct steering_step {
  int wheel;          // notches before the look
  bool over;          // the pointer over the picture
  int x, y;           // where that is in the glove's terms
  int mx, my;         // and in the window's pixels
  int code;           // the buttons' control code
  bool touched;       // a button or the wheel used since the last look
  const char* tells;  // what the glove is told
};

std::string run_steering(const std::vector<steering_step>& steps) {
  window_steering s;
  std::string out;
  for (const steering_step& st : steps) {
    if (st.wheel) window_steering_wheel(s, st.wheel);
    window_steering_step r = window_steering_look(s, window_steer{st.over, st.x, st.y}, st.mx,
                                                  st.my, st.code, st.touched);
    std::string line;
    if (r.release) line += "release ";
    if (r.set)
      line += "set " + std::to_string(s.x) + " " + std::to_string(s.y) + " " + std::to_string(s.z) +
              " " + std::to_string(s.code) + " ";
    if (r.title) line += "title ";
    out += (line.empty() ? "-" : line.substr(0, line.size() - 1)) + "\n";
  }
  return out;
}

std::string told(const std::vector<steering_step>& steps) {
  std::string out;
  for (const steering_step& st : steps) out += std::string(st.tells) + "\n";
  return out;
}

TEST(WindowSteering, Table) {
  const int none = window_code_none;
  const std::vector<std::vector<steering_step>> cases = {
      // A pointer lying over the picture when the window appears takes nothing over, however
      // often the window system reports it where it lies; moved from there, it steers.
      {{0, true, 10, 20, 340, 200, none, false, "-"},
       {0, true, 10, 20, 340, 200, none, false, "-"},
       {0, true, 11, 20, 342, 200, none, false, "set 11 20 0 255 title"}},
      // A pointer that comes from off the picture was moved there: it steers at once.
      {{0, false, 0, 0, 0, 0, none, false, "title"},
       {0, true, 5, 6, 330, 228, none, false, "set 5 6 0 255 title"}},
      // A button takes the glove over where the pointer lies.
      {{0, true, 1, 2, 322, 236, window_code_left, true, "set 1 2 0 4 title"}},
      // Steering: the same hand again is not sent; a button held is; leaving lets the glove go.
      {{0, true, 1, 2, 322, 236, none, true, "set 1 2 0 255 title"},
       {0, true, 1, 2, 322, 236, none, false, "-"},
       {0, true, 1, 2, 322, 236, window_code_right, true, "set 1 2 0 2 title"},
       {0, false, 0, 0, 700, 0, none, false, "release title"},
       {0, false, 0, 0, 700, 0, none, false, "title"}},
      // The wheel sends the new z even where the pointer stands still; at its stop, nothing new.
      {{0, true, 3, 3, 326, 234, none, true, "set 3 3 0 255 title"},
       {2, true, 3, 3, 326, 234, none, true, "set 3 3 8 255 title"},
       {0, true, 3, 3, 326, 234, none, false, "-"},
       {-20, true, 3, 3, 326, 234, none, true, "set 3 3 -30 255 title"},
       {-1, true, 3, 3, 326, 234, none, true, "-"}},
      // The wheel over a pointer at rest takes the glove over with the new z.
      {{0, true, 0, 0, 320, 240, none, false, "-"},
       {1, true, 0, 0, 320, 240, none, true, "set 0 0 4 255 title"}},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(run_steering(cases[i]), told(cases[i])) << "case " << i;
}

// The table that --help prints is the one the buttons work by: each button alone sends the code
// its row names, and every row is a control the window has.
TEST(WindowControls, TheTableIsWhatTheButtonsDo) {
  struct {
    const char* input;
    bool left, middle, right;
  } buttons[] = {
      {"left button", true, false, false},
      {"right button", false, false, true},
      {"middle button", false, true, false},
  };
  int moves = 0, found = 0;
  for (const window_control& c : window_controls) {
    SCOPED_TRACE(c.input);
    if (c.code < 0) {
      ++moves;
      continue;
    }
    for (const auto& b : buttons) {
      if (strcmp(b.input, c.input)) continue;
      ++found;
      EXPECT_EQ(window_button_code(b.left, b.middle, b.right), c.code);
    }
  }
  EXPECT_EQ(found, 3) << "a button missing from the table, or one the window does not have";
  EXPECT_EQ(moves, 2) << "the pointer and the wheel";
}

// The bars around a letterboxed picture are no colour of the picture, so its edge shows.
TEST(WindowFit, TheBarsAreNoColourOfThePicture) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NE(screen_palette[i] & 0xffffff, window_bar_rgb) << "colour " << i;
  }
}

// Painting a changed rectangle into the window: each screen pixel a scale x scale block at the
// view's offset, clipped to the window, and nothing outside the block touched.
TEST(WindowPaint, ScaledBlocksAtTheOffsetClippedToTheWindow) {
  static uint8_t screen[640 * 480];
  screen[0] = 15;
  screen[1] = 12;
  screen[640 * 479 + 639] = 7;
  const uint32_t lut[16] = {0, 1, 2, 3, 4, 5, 6, 0x77, 8, 9, 10, 11, 0xcc, 13, 14, 0xff};
  struct Case {
    const char* name;
    int w, h;
    window_view view;
    int x0, y0, x1, y1;
    window_area expect;
  } cases[] = {
      {"scale 2, offset", 1400, 1000, {2, 60, 20}, 0, 0, 1, 0, {60, 20, 4, 2}},
      {"scale 1 at the origin", 640, 480, {1, 0, 0}, 639, 479, 639, 479, {639, 479, 1, 1}},
      {"cut by the window's edge", 1300, 960, {2, 10, 0}, 639, 479, 639, 479, {1288, 958, 2, 2}},
      {"window smaller than the screen", 600, 400, {1, -20, -40}, 0, 0, 5, 5, {0, 0, 0, 0}},
      {"partly inside a small window", 600, 400, {1, -20, -40}, 10, 30, 30, 50, {0, 0, 11, 11}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> win(size_t(c.w) * size_t(c.h), 0xdeadbeef);
    window_area a =
        window_paint(screen, win.data(), c.w * 4, c.w, c.h, c.view, c.x0, c.y0, c.x1, c.y1, lut);
    EXPECT_EQ(std::vector<int>({a.x, a.y, a.w, a.h}),
              std::vector<int>({c.expect.x, c.expect.y, c.expect.w, c.expect.h}))
        << c.name;
    size_t touched = 0;
    for (uint32_t p : win) touched += p != 0xdeadbeef;
    EXPECT_EQ(touched, size_t(a.w) * size_t(a.h)) << c.name << ": painted outside its area";
  }
  std::vector<uint32_t> win(1400 * 1000, 0xdeadbeef);
  window_paint(screen, win.data(), 1400 * 4, 1400, 1000, {2, 60, 20}, 0, 0, 1, 0, lut);
  auto at = [&](int x, int y) { return win[size_t(y) * 1400 + size_t(x)]; };
  EXPECT_EQ(at(60, 20), 0xffu);
  EXPECT_EQ(at(61, 21), 0xffu);
  EXPECT_EQ(at(62, 20), 0xccu);
  EXPECT_EQ(at(63, 21), 0xccu);
}

// What was drawn is handed to the window once, as few rectangles as it can be; a clear, or too
// much at once, asks for the whole screen.
TEST(WindowPaint, TheScreenHandsOverWhatWasDrawn) {
  screen_rect r[48];
  screen_take_dirty(r, 48);  // the first look always gets the whole screen
  EXPECT_EQ(screen_take_dirty(r, 48), 0);
  screen_mark(10, 0, 10, 479);
  screen_mark(11, 0, 11, 479);  // the erase bar's second column joins the first
  screen_mark(100, 50, 160, 50);
  ASSERT_EQ(screen_take_dirty(r, 48), 2);
  EXPECT_EQ(std::vector<int>({r[0].x0, r[0].y0, r[0].x1, r[0].y1}),
            std::vector<int>({10, 0, 11, 479}));
  EXPECT_EQ(std::vector<int>({r[1].x0, r[1].y0, r[1].x1, r[1].y1}),
            std::vector<int>({100, 50, 160, 50}));
  EXPECT_EQ(screen_take_dirty(r, 48), 0) << "handed over once";
  screen_mark_all();
  screen_mark(1, 1, 1, 1);
  EXPECT_EQ(screen_take_dirty(r, 48), -1);
  for (int i = 0; i < 100; ++i) screen_mark(i * 3, 0, i * 3, 0);
  EXPECT_EQ(screen_take_dirty(r, 48), -1) << "more than the list holds";
}

}  // namespace
