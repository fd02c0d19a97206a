// SPDX-License-Identifier: MIT
#include "driver/options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/port/registry.h"
#include "platform/taps/uinput.h"
#include "platform/video/registry.h"
#include "platform/video/window_input.h"

namespace {

// Text built in place: the usage and --help are a few hundred bytes, made once.
struct text {
  char buf[4096];
  size_t n = 0;
  void add(const char* s, size_t len) {
    if (len > sizeof buf - 1 - n) len = sizeof buf - 1 - n;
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
void join(text& t, const char* items, const char* sep, const char* last) {
  for (const char* bar; (bar = strchr(items, '|')); items = bar + 1) {
    t.add(items, size_t(bar - items));
    t.add(strchr(bar + 1, '|') ? sep : last);
  }
  t.add(items);
}

constexpr size_t width = 79;  // --help fits an 80-column terminal
constexpr size_t help_col = 20;

// One unbreakable piece of text after what is already on the line: on this line if it fits in
// `width`, else on the next, after `indent` blanks.
void wrap_piece(text& t, size_t& line_start, const char* s, size_t len, size_t indent) {
  bool first = t.n == line_start || t.buf[t.n - 1] == ' ';
  if (t.n - line_start + (first ? 0 : 1) + len > width && t.n - line_start > indent) {
    t.add("\n");
    line_start = t.n;
    t.pad_to(indent, line_start);
  } else if (!first) {
    t.add(" ");
  }
  t.add(s, len);
}

// The words of s, wrapped so.
void wrap(text& t, size_t& line_start, const char* s, size_t indent) {
  while (*s) {
    while (*s == ' ') ++s;
    size_t w = strcspn(s, " ");
    if (w) wrap_piece(t, line_start, s, w, indent);
    s += w;
  }
}

// The metavariables of --port and --video, and their help, come from the registries.
const char* port_forms() {
  static text t;
  if (t.n) return t.buf;
  for (int i = 0; i < port_backends(); ++i) {
    if (i) t.add("|");
    t.add(port_backend_at(i)->forms);
  }
  return t.buf;
}

const char* port_help() {
  static text t;
  if (t.n) return t.buf;
  for (int i = 0; i < port_backends(); ++i) {
    const port_backend* b = port_backend_at(i);
    if (i) t.add(", ");
    join(t, b->forms, " or ", " or ");
    t.add(" (");
    t.add(b->help);
    t.add(")");
  }
  return t.buf;
}

const char* video_forms() {
  static text t;
  if (t.n) return t.buf;
  t.add("auto");
  for (int i = 0; i < video_backends(); ++i) {
    t.add("|");
    t.add(video_backend_at(i)->name);
  }
  return t.buf;
}

const char* video_help() {
  static text t;
  if (t.n) return t.buf;
  t.add("auto (the first of these that can open: a window when a display is reachable)");
  for (int i = 0; i < video_backends(); ++i) {
    const video_backend* b = video_backend_at(i);
    t.add(", ");
    t.add(b->name);
    t.add(" (");
    t.add(b->help);
    t.add(")");
  }
  return t.buf;
}

void set_unit_ns(options& o, const char* v) {
  char* end;
  errno = 0;
  unsigned long n = strtoul(v, &end, 10);
  if (!isdigit(static_cast<unsigned char>(*v)) || *end || errno || n > 1000000000ul)
    bad_usage("--unit-ns needs a whole number of nanoseconds from 0 to 1000000000, not '%s'", v);
  o.unit_ns = n;
}

void set_video(options& o, const char* v) {
  if (strcmp(v, "auto") && !video_backend_named(v)) {
    static text t;
    t.add("--video is ");
    join(t, video_forms(), ", ", " or ");
    t.add(", not '%s'");
    bad_usage(t.buf, v);
  }
  o.video = v;
}

[[noreturn]] void help(options&, const char*);
[[noreturn]] void version(options&, const char*) {
  // The version comes from the build (the CMake project); the manual page is made from this.
  puts("glovescope " GLOVESCOPE_VERSION
       "\n"
       "Copyright (c) 2026 the glovescope developers\n"
       "This is free software under the MIT License; there is NO WARRANTY.");
  exit(0);
}

struct option_spec {
  const char* name;
  const char* metavar;     // in --help; null: the option takes no value
  const char* (*usage)();  // the value in the usage line, when it is more than the metavar
  const char* help;        // null: made by help_of
  const char* (*help_of)();
  void (*set)(options& o, const char* value);
};

const option_spec table[] = {
    {"--port", "P", port_forms, nullptr, port_help, [](options& o, const char* v) { o.port = v; }},
    {"--scenario", "FILE", nullptr, "drive the simulated glove and the keyboard from FILE", nullptr,
     [](options& o, const char* v) { o.scenario = v; }},
    {"--trace", "FILE", [] { return "FILE|FILE.vcd"; },
     "every call to the platform, one line each; FILE.vcd: the clock, latch and data lines as a "
     "waveform",
     nullptr, [](options& o, const char* v) { o.trace = v; }},
    {"--record", "FILE", nullptr, "every sample received, as a scenario that replays it", nullptr,
     [](options& o, const char* v) { o.record = v; }},
    {"--screenshot", "FILE", [] { return "FILE.png"; }, "write the screen as a PNG at exit",
     nullptr, [](options& o, const char* v) { o.screenshot = v; }},
    {"--send", "URL", nullptr,
     "stream every sample as OSC to URL (osc.udp://HOST:PORT[/PREFIX], osc.tcp://..., "
     "osc.unix:///PATH); repeatable, up to 8",
     nullptr,
     [](options& o, const char* v) {
       if (o.sends < int(sizeof o.send / sizeof o.send[0])) o.send[o.sends] = v;
       ++o.sends;
     }},
    {"--uinput", "FORM", [] { return uinput_forms; },
     "the glove as an input device every program sees: joystick (also a gamepad) or pointer "
     "(the desktop's, over the whole screen); see docs/input.md",
     nullptr,
     [](options& o, const char* v) {
       if (!uinput_form_known(v)) bad_usage("--uinput is joystick or pointer, not '%s'", v);
       o.uinput = v;
     }},
    {"--unit-ns", "N", nullptr,
     "length of the delay unit in nanoseconds (default 1000; 0: no waiting)", nullptr, set_unit_ns},
    {"--video", "V", video_forms, nullptr, video_help, set_video},
    {"--stats", nullptr, nullptr,
     "at exit, say on stderr how many samples came, how closely the delay unit kept to its "
     "length, and what it cost",
     nullptr, [](options& o, const char*) { o.stats = true; }},
    {"--help", nullptr, nullptr, "this text", nullptr, help},
    {"--version", nullptr, nullptr, "the version and the licence", nullptr, version},
};

const char* usage() {
  static text t;
  if (t.n) return t.buf;
  size_t line_start = 0;
  t.add("usage: glovescope");
  const size_t indent = t.n + 1;
  for (const option_spec& o : table) {
    char item[256];
    const char* value = o.usage ? o.usage() : o.metavar;
    if (value)
      snprintf(item, sizeof item, "[%s %s]", o.name, value);
    else
      snprintf(item, sizeof item, "[%s]", o.name);
    wrap_piece(t, line_start, item, strlen(item), indent);
  }
  t.add("\n");
  return t.buf;
}

// After the options: the mouse as the glove, from the table the window works by.
void mouse_help(text& t) {
  t.add("\n");
  size_t line_start = t.n;
  wrap(t, line_start,
       "The mouse wears the simulated glove (without a scenario) while the pointer is over the "
       "window's picture; the title then says \"mouse\", else \"own motion\":",
       0);
  t.add("\n");
  for (const window_control& c : window_controls) {
    line_start = t.n;
    t.add("  ");
    t.add(c.input);
    t.pad_to(help_col, line_start);
    char does[160];
    if (c.code >= 0)
      snprintf(does, sizeof does, "held: control code %d, %s", c.code, c.does);
    else
      snprintf(does, sizeof does, "%s", c.does);
    wrap(t, line_start, does, help_col);
    t.add("\n");
  }
}

[[noreturn]] void help(options&, const char*) {
  static text t;
  t.add(usage());
  t.add(
      "\nShows what a glove on the parallel port reports: the raw bytes, a strip chart of\n"
      "x and y, and a box that follows the hand.  Any key ends it.\n\n");
  for (const option_spec& o : table) {
    size_t line_start = t.n;
    t.add("  ");
    t.add(o.name);
    if (o.metavar) {
      t.add(" ");
      t.add(o.metavar);
    }
    if (t.n - line_start + 2 > help_col) {  // two blanks at least before the text
      t.add("\n");
      line_start = t.n;
    }
    t.pad_to(help_col, line_start);
    wrap(t, line_start, o.help ? o.help : o.help_of(), help_col);
    t.add("\n");
  }
  mouse_help(t);
  fputs(t.buf, stdout);
  exit(0);
}

}  // namespace

[[noreturn]] void bad_usage(const char* fmt, const char* what) {
  fprintf(stderr, "glovescope: ");
  fprintf(stderr, fmt, what);
  fprintf(stderr, "\n%s", usage());
  exit(2);
}

const char* port_forms_listed() {
  static text t;
  if (!t.n) join(t, port_forms(), ", ", " or ");
  return t.buf;
}

options parse_options(int argc, char** argv) {
  options o;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!strcmp(a, "-h")) a = "--help";
    const option_spec* chosen = nullptr;
    const char* value = nullptr;
    for (const option_spec& s : table) {
      size_t n = strlen(s.name);
      if (strncmp(a, s.name, n) || (a[n] != 0 && a[n] != '=')) continue;
      chosen = &s;
      if (a[n] == '=') {
        value = a + n + 1;
        if (!s.metavar) bad_usage("%s takes no value", s.name);
      } else if (s.metavar) {
        value = i + 1 < argc ? argv[++i] : nullptr;
      }
      break;
    }
    if (!chosen) bad_usage("unknown option '%s'", a);
    if (chosen->metavar && (!value || !*value)) bad_usage("%s needs a value", chosen->name);
    chosen->set(o, value);
  }
  return o;
}
