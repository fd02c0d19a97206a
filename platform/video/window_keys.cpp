// SPDX-License-Identifier: MIT
#include <SDL2/SDL_keycode.h>

#include "platform/video/window_input.h"

// The US layout's shifted row of symbols.
static int shifted(int c) {
  // The two strings pair up by index, so they must keep the same length and order: '1' at index 1
  // becomes '!'. A character not found, such as space, comes back unchanged.
  static const char plain[] = "`1234567890-=[]\\;',./";
  static const char shift[] = "~!@#$%^&*()_+{}|:\"<>?";
  for (int i = 0; plain[i]; ++i) {
    if (plain[i] == c) return shift[i];
  }
  return c;
}

// Keys that are not printable, as the codes a PC keyboard delivers: one code, or 0 and a scan
// code; none for a modifier or lock alone, which is no key.
struct key_codes {
  int32_t key;  // SDL_Keycode
  // n is how many of the two codes count. An entry with n = 0 matches its key yet delivers
  // nothing, which keeps a lone Shift from ending up as 0, 0.
  uint8_t n, first, second;
};
constexpr key_codes special[] = {
    {SDLK_RETURN, 1, 13, 0},     {SDLK_RETURN2, 1, 13, 0},      {SDLK_KP_ENTER, 1, 13, 0},
    {SDLK_ESCAPE, 1, 27, 0},     {SDLK_BACKSPACE, 1, 8, 0},     {SDLK_TAB, 1, 9, 0},
    {SDLK_KP_DIVIDE, 1, '/', 0}, {SDLK_KP_MULTIPLY, 1, '*', 0}, {SDLK_KP_MINUS, 1, '-', 0},
    {SDLK_KP_PLUS, 1, '+', 0},   {SDLK_KP_PERIOD, 1, '.', 0},   {SDLK_KP_EQUALS, 1, '=', 0},
    {SDLK_KP_0, 1, '0', 0},      {SDLK_KP_1, 1, '1', 0},        {SDLK_KP_2, 1, '2', 0},
    {SDLK_KP_3, 1, '3', 0},      {SDLK_KP_4, 1, '4', 0},        {SDLK_KP_5, 1, '5', 0},
    {SDLK_KP_6, 1, '6', 0},      {SDLK_KP_7, 1, '7', 0},        {SDLK_KP_8, 1, '8', 0},
    {SDLK_KP_9, 1, '9', 0},      {SDLK_F1, 2, 0, 59},           {SDLK_F2, 2, 0, 60},
    {SDLK_F3, 2, 0, 61},         {SDLK_F4, 2, 0, 62},           {SDLK_F5, 2, 0, 63},
    {SDLK_F6, 2, 0, 64},         {SDLK_F7, 2, 0, 65},           {SDLK_F8, 2, 0, 66},
    {SDLK_F9, 2, 0, 67},         {SDLK_F10, 2, 0, 68},          {SDLK_F11, 2, 0, 133},
    {SDLK_F12, 2, 0, 134},       {SDLK_HOME, 2, 0, 71},         {SDLK_UP, 2, 0, 72},
    {SDLK_PAGEUP, 2, 0, 73},     {SDLK_LEFT, 2, 0, 75},         {SDLK_RIGHT, 2, 0, 77},
    {SDLK_END, 2, 0, 79},        {SDLK_DOWN, 2, 0, 80},         {SDLK_PAGEDOWN, 2, 0, 81},
    {SDLK_INSERT, 2, 0, 82},     {SDLK_DELETE, 2, 0, 83},       {SDLK_LSHIFT, 0, 0, 0},
    {SDLK_RSHIFT, 0, 0, 0},      {SDLK_LCTRL, 0, 0, 0},         {SDLK_RCTRL, 0, 0, 0},
    {SDLK_LALT, 0, 0, 0},        {SDLK_RALT, 0, 0, 0},          {SDLK_LGUI, 0, 0, 0},
    {SDLK_RGUI, 0, 0, 0},        {SDLK_CAPSLOCK, 0, 0, 0},      {SDLK_NUMLOCKCLEAR, 0, 0, 0},
    {SDLK_SCROLLLOCK, 0, 0, 0},  {SDLK_MODE, 0, 0, 0},
};

// out needs room for two bytes even when one code is returned. Printable keys are settled first
// and leave out[1] unwritten; the table is searched only for the rest.
int window_key_codes(int key, int mods, uint8_t out[2]) {
  bool shift = mods & window_mod_shift;
  if (key >= 32 && key <= 126) {
    int c = key;
    if (c >= 'a' && c <= 'z') {
      // Ctrl is tested before Shift and Caps Lock, so they make no difference to it: Ctrl+C is 99
      // - 97 + 1 = 3. On digits and symbols Ctrl is ignored.
      if (mods & window_mod_ctrl) {
        c = c - 'a' + 1;
      } else if (shift != bool(mods & window_mod_caps)) {
        c = c - 'a' + 'A';
      }
    } else if (shift) {
      c = shifted(c);
    }
    out[0] = uint8_t(c);
    return 1;
  }
  for (const key_codes& k : special) {
    if (k.key == key) {
      out[0] = k.first;
      out[1] = k.second;
      return k.n;
    }
  }
  // A keycode above 126 with no table entry, such as 233 for an accented letter, ends here.
  out[0] = out[1] = 0;  // any other key is still a key
  return 2;
}
