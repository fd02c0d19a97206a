// SPDX-License-Identifier: MIT
// Console text: on the screen's text grid, to standard output, or both, as the driver chooses
// (by default the screen for a terminal, standard output when it is redirected).
#include "platform/terminal/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "tests/doubles/rooms.h"
#include "tests/unit/screen_probe.h"

namespace {

// Standard output on another descriptor for as long as it lives, then back where it was.
struct stdout_on {
  int saved;
  explicit stdout_on(int fd) {
    fflush(stdout);
    saved = dup(1);
    dup2(fd, 1);
  }
  ~stdout_on() {
    dup2(saved, 1);
    close(saved);
  }
};

// Standard output into a temporary file of the test's own, for as long as it lives, and what
// has been written there so far.
struct stdout_file {
  char path[40] = "/tmp/glovescope-console-XXXXXX";
  int fd = mkstemp(path);
  stdout_on redirected{fd};
  std::string text() const {
    std::string t(4096, '\0');
    ssize_t n = pread(fd, t.data(), t.size(), 0);
    t.resize(n > 0 ? size_t(n) : 0);
    return t;
  }
  ~stdout_file() {
    unlink(path);
    close(fd);
  }
};

// The cell as text: '#' for the foreground, '.' for the background, '?' for anything else.
std::string cell(int col, int row) {
  std::string s;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      int c = px((col - 1) * 8 + x, (row - 1) * 16 + y);
      s += c == text_fg ? '#' : c == text_bg ? '.' : '?';
    }
    s += '\n';
  }
  return s;
}

TEST(Console, TextOnTheScreenIsDrawnInItsCellsAtTheCursor) {
  std::string out = in_fresh_rooms([] {
    start_headless_screen();
    setcolor(15);
    line(0, 0, 639, 0);  // something under the text, painted over by the cell
    console_start(true, false);
    con::gotoxy(3, 2);
    con::printf("%d", 1);
    con::printf("%s", "A");
    std::string one = cell(3, 2), a = cell(4, 2), blank = cell(5, 2), top = cell(1, 1);
    con::gotoxy(1, 1);
    con::printf(" ");
    return one + "|" + a + "|" + blank + "|" + top + "|" + cell(1, 1);
  });
  auto part = [&](int i) {
    size_t b = 0;
    for (int k = 0; k < i; ++k) b = out.find('|', b) + 1;
    return out.substr(b, out.find('|', b) - b);
  };
  EXPECT_NE(part(0).find('#'), std::string::npos) << "a digit has foreground pixels";
  EXPECT_NE(part(0), part(1)) << "different characters look different";
  EXPECT_EQ(part(0).find('?'), std::string::npos) << "cells are painted opaquely";
  std::string empty;
  for (int i = 0; i < 16; ++i) empty += "........\n";
  EXPECT_EQ(part(2), empty) << "nothing beyond the text";
  EXPECT_NE(part(3).find('?'), std::string::npos) << "the line shows before the text";
  EXPECT_EQ(part(4).find('?'), std::string::npos) << "a blank paints the whole cell";
}

TEST(Console, RedirectedTextGoesToStandardOutputAndNotTheScreen) {
  std::string out = in_fresh_rooms([] {
    start_headless_screen();
    stdout_file captured;
    console_start(false, true);
    con::gotoxy(1, 1);
    con::printf("% 4d % 4d % 4d    ", 5u, 253u, 128u);
    con::printf("%-2x %-2x %-2x ", 10u, 255u, 0u);
    console_flush();
    std::string text = captured.text();
    return text + "|" + std::to_string(count_colour(0));
  });
  EXPECT_EQ(out, "   5  253  128    a  ff 0  |" + std::to_string(640 * 480));
}

// The console formats the readout's conversions itself; whatever it formats must come out as
// the C library's printf has it.
TEST(Console, FormatsAsTheCLibraryDoes) {
  std::string out = in_fresh_rooms([] {
    start_headless_screen();
    stdout_file captured;
    console_start(false, true);
    std::string want;
    char buf[128];
    auto both = [&](const char* fmt, auto... args) {
      con::printf(fmt, args...);
      con::printf("|");
      snprintf(buf, sizeof buf, fmt, args...);
      want += buf;
      want += "|";
    };
    for (int v : {0, 5, -5, 127, -128, 255, 1000, -99999, 2147483647, int(0x80000000)}) {
      both("% 4d", v);
      both("%-4d", v);
      both("%+d", v);
      both("%05d", v);
      both("%-+6i", v);
      both("%d", v);
    }
    for (unsigned v : {0u, 9u, 10u, 171u, 255u, 4096u, 0xFFFFFFFFu}) {
      both("%-2x", v);
      both("%2x", v);
      both("%04X", v);
      both("%u", v);
      both("% 4u", v);
    }
    both("%c%c %s|%5s|%-5s|%%|%3c", 'a', 'b', "text", "ab", "ab", 'z');
    both("%.3d %ld %5.1f", 7, 12345678901L, 3.14159);  // not its own: left to the library
    both("% 4d % 4d % 4d    ", 5, 253, 128);
    console_flush();
    std::string text = captured.text();
    return text + "\n" + want;
  });
  size_t nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, nl), out.substr(nl + 1));
}

// A reader gone is no crash: the console says so, for the run to end as a key ends it.
TEST(Console, AClosedPipeDoesNotEndTheProgramButIsNoted) {
  std::string out = in_fresh_rooms([] {
    void (*was)(int) = signal(SIGPIPE, SIG_IGN);
    int p[2];
    if (pipe(p) != 0) return std::string("no pipe");
    close(p[0]);
    stdout_on redirected(p[1]);
    close(p[1]);
    console_start(false, true);
    bool before = console_reader_gone();
    for (int i = 0; i < 5000; ++i) con::printf("%-2x ", unsigned(i & 255));
    console_flush();
    signal(SIGPIPE, was);
    return std::string("still here ") + (before ? "gone" : "there") + " " +
           (console_reader_gone() ? "gone" : "there");
  });
  EXPECT_EQ(out, "still here there gone");
}

// --readout both: the same text on the screen and on standard output; screen: none written.
TEST(Console, BothDestinationsGetTheSameTextAndTheScreenOnlyNone) {
  for (bool out_too : {true, false}) {
    std::string out = in_fresh_rooms([out_too] {
      start_headless_screen();
      stdout_file captured;
      console_start(true, out_too);
      con::gotoxy(1, 1);
      con::printf("% 4d", 241u);
      console_flush();
      std::string text = captured.text();
      bool drawn = cell(2, 1).find('#') != std::string::npos;
      return text + "|" + (drawn ? "drawn" : "blank");
    });
    EXPECT_EQ(out, out_too ? " 241|drawn" : "|drawn");
  }
}

}  // namespace
