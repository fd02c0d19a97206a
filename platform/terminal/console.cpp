// SPDX-License-Identifier: MIT
#include "platform/terminal/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "font8x16.inc"
#include "platform/clock/clock.h"
#include "platform/common/outfile.h"
#include "platform/common/screen.h"
#include "platform/common/wallclock.h"
#include "platform/events/tap.h"

// The console's whole state: where text goes, the cursor, and standard output gathered here
// and written in large pieces; a reader that is gone makes writes fail, and the run ends at its
// next long wait (console_reader_gone).
struct console_state {
  bool to_screen = false, to_stdout = false;
  int cur_col = 0, cur_row = 0;  // from 0
  outfile stdout_file;
  bool adopted = false;
  uint64_t out_last_ns = 0;
  unsigned since_look = 0;  // lines since the clock was last read
};
static console_state console;
static char out[1 << 14];  // where standard output is gathered

static constexpr uint64_t out_every_ns = 50000000;

void console_start(bool screen, bool out) {
  console.to_screen = screen;
  console.to_stdout = out;
}

static void adopt() {
  outfile_adopt(console.stdout_file, 1, "readout", out, sizeof out);
  console.adopted = true;
}

void console_flush() {
  if (console.adopted) outfile_flush(console.stdout_file);
}

bool console_reader_gone() {
  return console.adopted && console.stdout_file.error == EPIPE;
}

static void put_cell(int col, int row, unsigned char ch) {
  screen_mark(col * 8, row * 16, col * 8 + 7, row * 16 + 15);
  uint8_t* px = screen_pixels_mut() + row * 16 * screen_w + col * 8;
  for (int r = 0; r < 16; ++r, px += screen_w) {
    unsigned bits = font8x16[ch][r];
    for (int c = 0; c < 8; ++c) px[c] = (bits & (0x80u >> c)) ? text_fg : text_bg;
  }
}

// Text on the screen behaves as a console with no scrolling: it wraps at the right edge and
// stays on the last row once it gets there.
static void draw_text(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char ch = (unsigned char)s[i];
    if (ch == '\n') {
      console.cur_col = 0;
      if (console.cur_row < text_rows - 1) ++console.cur_row;
      continue;
    }
    if (ch == '\r') {
      console.cur_col = 0;
      continue;
    }
    put_cell(console.cur_col, console.cur_row, ch);
    if (++console.cur_col == text_cols) {
      console.cur_col = 0;
      if (console.cur_row < text_rows - 1) ++console.cur_row;
    }
  }
  screen_touch();
}

// The conversions the readout uses (%d, %u, %x, %X, %c, %s, %% with the flags - + space 0 and a
// width), formatted here: a sample's readout is two calls, and the C library's general printf
// costs more than everything else the sample does on its way to the screen.  Anything else
// (a precision, a length, a star) is left to vsnprintf.  Whether the format uses only those:
static bool simple_format(const char* f) {
  for (; *f; ++f) {
    if (*f != '%') continue;
    ++f;
    while (*f == '-' || *f == '+' || *f == ' ' || *f == '0') ++f;
    while (*f >= '0' && *f <= '9') ++f;
    if (!*f || !strchr("diuxXcs%", *f)) return false;
  }
  return true;
}

// Formats them as vsnprintf would: at most cap - 1 characters and a nul, and returns the length
// the whole text would have.
static int format(char* out, size_t cap, const char* f, va_list ap) {
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < cap) out[n] = c;
    ++n;
  };
  for (; *f; ++f) {
    if (*f != '%') {
      put(*f);
      continue;
    }
    ++f;
    bool left = false, plus = false, space = false, zero = false;
    for (;; ++f) {
      if (*f == '-')
        left = true;
      else if (*f == '+')
        plus = true;
      else if (*f == ' ')
        space = true;
      else if (*f == '0')
        zero = true;
      else
        break;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    char digits[24];
    int len = 0;
    const char* body = digits;
    char sign = 0;
    switch (*f) {
      case '%':
        put('%');
        continue;
      case 'c':
        digits[0] = char(va_arg(ap, int));
        len = 1;
        zero = false;
        break;
      case 's':
        body = va_arg(ap, const char*);
        if (!body) body = "(null)";
        len = int(strlen(body));
        zero = false;
        break;
      default: {
        unsigned long long v;
        if (*f == 'd' || *f == 'i') {
          long long x = va_arg(ap, int);
          sign = x < 0 ? '-' : plus ? '+' : space ? ' ' : 0;
          v = x < 0 ? 0ull - static_cast<unsigned long long>(x)
                    : static_cast<unsigned long long>(x);
        } else {
          v = va_arg(ap, unsigned);
        }
        unsigned base = (*f == 'x' || *f == 'X') ? 16 : 10;
        const char* hex = *f == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        char rev[24];
        int r = 0;
        do {
          rev[r++] = hex[v % base];
          v /= base;
        } while (v);
        while (r) digits[len++] = rev[--r];
      }
    }
    int pad = width - len - (sign ? 1 : 0);
    if (!left && !zero)
      for (; pad > 0; --pad) put(' ');
    if (sign) put(sign);
    if (!left && zero)
      for (; pad > 0; --pad) put('0');
    for (int i = 0; i < len; ++i) put(body[i]);
    for (; pad > 0; --pad) put(' ');
  }
  if (cap) out[n < cap ? n : cap - 1] = 0;
  return int(n);
}

namespace con {

void gotoxy(int col, int row) {
  if (call_taps) tap_call({call::gotoxy, {col, row}, nullptr, 0});
  if (col < 1 || col > text_cols || row < 1 || row > text_rows) return;  // as a console ignores it
  console.cur_col = col - 1;
  console.cur_row = row - 1;
}

int printf(const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  int n = simple_format(fmt) ? format(text, sizeof text, fmt, ap)
                             : vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n < 0) return n;
  size_t len = size_t(n) < sizeof text ? size_t(n) : sizeof text - 1;
  if (call_taps) tap_call({call::printf, {}, text, len});
  if (console.to_screen) draw_text(text, len);
  if (!console.to_stdout) return n;
  if (!console.adopted) adopt();
  outfile_put(console.stdout_file, text, len);
  // The clock is read only every few lines: at the fastest that is still many times a second.
  if (++console.since_look >= 16) {
    console.since_look = 0;
    uint64_t now = clock_wall_ns();
    if (now - console.out_last_ns > out_every_ns) {
      console_flush();
      console.out_last_ns = now;
    }
  }
  return n;
}

}  // namespace con

void console_reset() {
  console = console_state{};
}
