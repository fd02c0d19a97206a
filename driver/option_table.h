// SPDX-License-Identifier: MIT
// What the option table's three files share: the table itself (options.cpp), the text the
// usage line and --help are built in (options_help.cpp), and the nearest option to a misspelt
// one (did_you_mean.cpp).  Only these three include it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct options;

namespace cli {

// Text built in place: the usage and --help are a few kilobytes, made once.  A text that
// outgrows its buffer is a fault of the build, not of the user: it stops the program rather
// than print a help that is cut short (every test that runs --help would see it).
struct text {
  char buf[8192];
  size_t n = 0;
  void add(const char* s, size_t len) {
    if (len > sizeof buf - 1 - n) {
      fprintf(stderr, "glovescope: the help text outgrew its %zu bytes\n", sizeof buf);
      abort();
    }
    memcpy(buf + n, s, len);
    n += len;
    buf[n] = 0;
  }
  void add(const char* s) { add(s, strlen(s)); }
  void pad_to(size_t col, size_t line_start) {
    while (n - line_start < col) add(" ");
  }
};

// The '|'-separated items of `items`: "a, b or c".
void join(text& t, const char* items, const char* sep, const char* last);

struct option_spec {
  const char* name;
  const char* metavar;     // in --help; null: the option takes no value
  const char* (*usage)();  // the value in the usage line, when it is more than the metavar
  const char* help;        // null: made by help_of
  const char* (*help_of)();
  void (*set)(options& o, const char* value);
  bool repeatable = false;  // given again, it adds a value; else a second value is a mistake
};

extern const option_spec table[];
extern const size_t table_size;

// The metavariables of --port and --video, and their help, made from the registries.
const char* port_forms();
const char* port_help();
const char* video_forms();
const char* video_help();

// --help: the usage line, every option's row, what the video backends add; exits 0.
[[noreturn]] void help(options&, const char*);

// A word on the command line that is no option: the line that says so, with the option it most
// likely meant; exits 2.
[[noreturn]] void unknown_option(const char* a);
[[noreturn]] void unexpected_argument(const char* a);

}  // namespace cli
