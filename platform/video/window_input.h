// SPDX-License-Identifier: MIT
// What the window makes of the keyboard and the mouse, as pure functions: no display is needed
// to call them, so the tests check them directly.
#pragma once
#include <cstdint>

#include "platform/video/window_view.h"

// Modifier state for window_key_codes (bits, combined with |).
inline constexpr int window_mod_shift = 1;
inline constexpr int window_mod_caps = 2;  // Caps Lock is on
inline constexpr int window_mod_ctrl = 4;

// The codes one key press delivers, from an SDL keycode (SDL_Keycode, SDLK_...).  Returns how
// many codes were written to out (0 for a modifier or lock key alone, which is no key):
//   printable keys: their character (Shift and Caps Lock as on a US layout; Ctrl+letter 1..26)
//   Enter and keypad Enter 13, Escape 27, Backspace 8, Tab 9, keypad digits and operators
//   their character;
//   function and cursor keys: 0 then the PC scan code (F1..F10 59..68, F11 133, F12 134,
//   Home 71, Up 72, PgUp 73, Left 75, Right 77, End 79, Down 80, PgDn 81, Ins 82, Del 83);
//   any other key: 0 then 0, so that every key is a key.
int window_key_codes(int sdl_keycode, int mods, uint8_t out[2]);

// The code a closed window delivers (Escape).
inline constexpr uint8_t window_close_code = 27;

// A steering sample for the simulated glove.
struct window_steer {
  bool active;  // false: the pointer is not over the picture
  int x, y;     // -128..127
};
// The pointer at window position (px, py): over the picture, x = (column - 320) / 2 and
// y = (240 - row) / 2 rounded down (so that the box's centre 320 + 2x, 240 - 2y is the pixel
// under the pointer or its neighbour), clamped to -128..127.
window_steer window_pointer(int px, int py, const window_view& view);

// The control codes the buttons send while held, and none held.
inline constexpr int window_code_left = 4;    // clears the screen
inline constexpr int window_code_right = 2;   // freezes the box
inline constexpr int window_code_middle = 0;  // restarts the filters
inline constexpr int window_code_none = 0xFF;

// The control code for the buttons held: left 4, right 2, middle 0, none 0xFF (left wins over
// right, right over middle).
int window_button_code(bool left, bool middle, bool right);

// The mouse as the glove, one row per control: --help prints this table and the docs follow it,
// so what the user reads is what the window does.
struct window_control {
  const char* input;  // "left button"
  int code;           // the control code it sends while held, or -1: it moves the hand
  const char* does;   // what the program makes of it
};
inline constexpr window_control window_controls[] = {
    {"pointer", -1, "x and y: the box's centre follows it"},
    {"wheel", -1, "z: the box's size, 4 a notch"},
    {"left button", window_code_left, "clears the screen"},
    {"right button", window_code_right, "freezes the box"},
    {"middle button", window_code_middle, "restarts the filters"},
};

// The box's half-size is z + 30, so it shrinks down to a point at z = -30 and grows again
// below (corners reversed): the wheel stops there, so that every notch down makes it smaller.
inline constexpr int window_wheel_z_min = -30;
inline constexpr int window_wheel_z_max = 127;

// z after `notches` wheel notches (positive: away from the user): 4 per notch, within
// window_wheel_z_min..window_wheel_z_max.
int window_wheel_z(int z, int notches);
