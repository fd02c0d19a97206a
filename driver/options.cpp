// SPDX-License-Identifier: MIT
#include "driver/options.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/port/registry.h"
#include "platform/taps/uinput.h"
#include "platform/video/registry.h"

namespace {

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

// Where the readout goes.  auto: the screen when standard output is a terminal, else standard
// output, as the readout always has.
const char* const readout_forms = "auto|screen|stdout|both|lines|scenario|json|csv";

void set_readout(options& o, const char* v) {
  for (const char *f = readout_forms, *bar; *f; f = bar + (*bar != 0)) {
    bar = f + strcspn(f, "|");
    if (size_t(bar - f) == strlen(v) && !strncmp(f, v, size_t(bar - f))) {
      o.readout = v;
      return;
    }
  }
  static text t;
  t.add("--readout is ");
  join(t, readout_forms, ", ", " or ");
  t.add(", not '%s'");
  bad_usage(t.buf, v);
}

void set_seconds(options& o, const char* v) {
  char* end;
  errno = 0;
  double s = strtod(v, &end);
  if (!isdigit(static_cast<unsigned char>(*v)) || *end || errno || !(s > 0) || s > 1e9)
    bad_usage("--time needs a number of seconds above 0, such as 30 or 2.5, not '%s'", v);
  o.seconds = s;
}

void set_samples(options& o, const char* v) {
  char* end;
  errno = 0;
  unsigned long long n = strtoull(v, &end, 10);
  if (!isdigit(static_cast<unsigned char>(*v)) || *end || errno || n == 0)
    bad_usage("--samples needs a whole number of samples from 1 up, not '%s'", v);
  o.samples = n;
}

void set_screenshot(options& o, const char* v) {
  const char* dot = strrchr(v, '.');
  const char* slash = strrchr(v, '/');
  // A name with another extension (shot.jpg) would hold PNG data under a false name; a name
  // without one (/dev/stdout, a FIFO) is taken as it is.
  if (dot && (!slash || dot > slash) && strcasecmp(dot, ".png"))
    bad_usage("--screenshot writes a PNG: give it a name ending in .png, not '%s'", v);
  o.screenshot = v;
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
  bool repeatable = false;  // given again, it adds a value; else a second value is a mistake
};

const option_spec table[] = {
    {"--port", "P", port_forms, nullptr, port_help,
     [](options& o, const char* v) {
       o.port = v;
       o.port_given = true;
     }},
    {"--scenario", "FILE", nullptr,
     "drive the simulated glove and the keyboard from FILE (-: standard input, which is then no "
     "keyboard); one that ends without a key waits for one, unless none can come (headless, "
     "standard input no terminal and at its end): then the run ends with it",
     nullptr, [](options& o, const char* v) { o.scenario = v; }},
    {"--trace", "FILE", [] { return "FILE|FILE.vcd"; },
     "every call to the platform, one line each; FILE.vcd: the clock, latch and data lines as a "
     "waveform; -: standard output",
     nullptr, [](options& o, const char* v) { o.trace = v; }},
    {"--record", "FILE", nullptr,
     "every sample received, as a scenario that replays it; -: standard output", nullptr,
     [](options& o, const char* v) { o.record = v; }},
    {"--screenshot", "FILE", [] { return "FILE.png"; },
     "write the screen as a PNG at exit; -: standard output", nullptr, set_screenshot},
    {"--send", "URL", nullptr,
     "stream every sample as OSC to URL (osc.udp://HOST:PORT[/PREFIX], osc.tcp://..., "
     "osc.unix:///PATH); repeatable, up to 8",
     nullptr,
     [](options& o, const char* v) {
       if (o.sends < int(sizeof o.send / sizeof o.send[0])) o.send[o.sends] = v;
       ++o.sends;
     },
     true},
    {"--serve", "[ADDRESS:]PORT", nullptr,
     "serve the screen live at http://localhost:PORT/ and every sample as JSON on the "
     "WebSocket /stream; on the loopback address unless ADDRESS is given (0.0.0.0: every "
     "network); PORT 0: any free port; the URL is said on stderr",
     nullptr, [](options& o, const char* v) { o.serve = v; }},
    {"--allow-host", "NAME", nullptr,
     "with --serve: one more name of this machine that requests may ask for (beside its host "
     "name, its addresses and localhost); repeatable, up to 8",
     nullptr,
     [](options& o, const char* v) {
       if (o.allow_hosts < 8) o.allow_host[o.allow_hosts] = v;
       ++o.allow_hosts;
     }},
    {"--allow-origin", "ORIGIN", nullptr,
     "with --serve: let pages of ORIGIN read the stream (https://editor.p5js.org; null: pages "
     "opened from a file, and sandboxed frames of any site), beside the pages this machine "
     "serves; repeatable, up to 8",
     nullptr,
     [](options& o, const char* v) {
       if (o.allow_origins < 8) o.allow_origin[o.allow_origins] = v;
       ++o.allow_origins;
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
    {"--readout", "WHERE", [] { return readout_forms; },
     "where the readout goes: auto (the screen on a terminal, else standard output, as "
     "stdout), screen, stdout (27 characters a sample, no line breaks), both, lines (one line "
     "a sample: x y z in decimal, bytes 3, 4 and the control code in hex), scenario (the "
     "samples and their waits as --record writes them: a capture that replays), or for "
     "scripts, whose fields stay as they are: json (an object a sample: n, time, bytes, x, y, "
     "z, shown, code) or csv (a header, then n,time,x,y,z,byte3,byte4,code,shown_x,shown_y)",
     nullptr, set_readout},
    {"--time", "SECONDS", nullptr,
     "end the run after SECONDS, within a poll: status 0, the files complete", nullptr,
     set_seconds},
    {"--samples", "N", nullptr, "end the run after N samples, as a key does", nullptr, set_samples},
    {"--probe", nullptr, nullptr,
     "list the ports this machine has and exit; with --port P, send the mode command there and "
     "say whether a glove answers (status 0; 1 when none does, 2 when the port cannot be had)",
     nullptr, [](options& o, const char*) { o.probe = true; }},
    {"--quiet", nullptr, nullptr,
     "no status line and no notes on stderr, only what goes wrong (also -q)", nullptr,
     [](options& o, const char*) { o.quiet = true; }},
    {"--stats", nullptr, nullptr,
     "at exit, say on stderr how many samples came, how closely the delay unit kept to its "
     "length, and what it cost",
     nullptr, [](options& o, const char*) { o.stats = true; }},
    {"--help", nullptr, nullptr, "show this help and exit (also -h)", nullptr, help},
    {"--version", nullptr, nullptr, "show the version and the licence and exit", nullptr, version},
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

// After the options: what the video backends say of themselves (the window: its mouse table).
text* more;  // the help being made

void more_paragraph(const char* s) {
  more->add("\n");
  size_t line_start = more->n;
  wrap(*more, line_start, s, 0);
  more->add("\n");
}

void more_row(const char* left, const char* right) {
  size_t line_start = more->n;
  more->add("  ");
  more->add(left);
  more->pad_to(help_col, line_start);
  wrap(*more, line_start, right, help_col);
  more->add("\n");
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
  t.add("\nAn option's value may also follow an equals sign: --time=30.\n");
  t.add("\n");
  size_t line_start = t.n;
  wrap(t, line_start,
       "In scripts: with standard output redirected and no --readout, the readout goes there as "
       "--readout stdout writes it, 27 characters a sample with no line breaks.  For one line "
       "a sample give --readout json or csv, the forms whose fields stay as they are from one "
       "version to the next (new ones are only added), or lines or scenario.",
       0);
  t.add("\n");
  more = &t;
  for (int i = 0; i < video_backends(); ++i) {
    const video_backend* b = video_backend_at(i);
    if (b->more_help) b->more_help(more_paragraph, more_row);
  }
  fputs(t.buf, stdout);
  exit(0);
}

// [p, p + n) in out, printable ASCII as it is and every other byte as \xHH, so that no byte
// of a command line reaches the terminal raw; cut to what out holds.
void quoted(const char* p, char* out, size_t outlen) {
  static const char hex[] = "0123456789ABCDEF";
  size_t o = 0;
  for (; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool plain = c >= 0x20 && c < 0x7F;
    if (o + (plain ? 1 : 4) >= outlen) break;
    if (plain) {
      out[o++] = char(c);
    } else {
      out[o++] = '\\';
      out[o++] = 'x';
      out[o++] = hex[c >> 4];
      out[o++] = hex[c & 15];
    }
  }
  out[o] = 0;
}

}  // namespace

void say(const char* line) {
  char safe[8192];
  quoted(line, safe, sizeof safe);
  fprintf(stderr, "%s\n", safe);
}

[[noreturn]] void bad_usage(const char* fmt, const char* what) {
  char line[2048];
  int n = snprintf(line, sizeof line, "glovescope: ");
  snprintf(line + n, sizeof line - size_t(n), fmt, what);
  say(line);
  fputs("Try 'glovescope --help'.\n", stderr);
  exit(2);
}

namespace {

// The edit distance between a and b (insertions, deletions, substitutions, swaps of two
// neighbours): how far a misspelt option is from each real one.
size_t distance(const char* a, const char* b) {
  size_t n = strlen(a), m = strlen(b);
  if (n > 63 || m > 63) return 64;
  size_t d[64][64];
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      size_t best = d[i - 1][j - 1] + (a[i - 1] != b[j - 1]);
      if (d[i - 1][j] + 1 < best) best = d[i - 1][j] + 1;
      if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] &&
          d[i - 2][j - 2] + 1 < best)
        best = d[i - 2][j - 2] + 1;
      d[i][j] = best;
    }
  }
  return d[n][m];
}

// The option a misspelt one most likely meant, or null when none is close: within a third of
// its length, or one the given word begins (--rec for --record).
const option_spec* nearest(const char* given, size_t len) {
  char word[64];
  if (len >= sizeof word) return nullptr;
  memcpy(word, given, len);
  word[len] = 0;
  const char* bare = word + strspn(word, "-");
  const option_spec* best = nullptr;
  size_t best_d = 0;
  for (const option_spec& s : table) {
    const char* name = s.name + 2;
    if (strlen(bare) >= 3 && !strncmp(name, bare, strlen(bare))) return &s;
    size_t d = distance(bare, name);
    if (!best || d < best_d) best = &s, best_d = d;
  }
  size_t allowed = strlen(bare) / 3 > 1 ? strlen(bare) / 3 : 1;
  return best && best_d <= allowed ? best : nullptr;
}

[[noreturn]] void unknown_option(const char* a) {
  size_t len = strcspn(a, "=");
  const option_spec* s = nearest(a, len);
  char line[512];
  if (s)
    snprintf(line, sizeof line, "unknown option '%.*s'; did you mean %s?", int(len), a, s->name);
  else
    snprintf(line, sizeof line, "unknown option '%.*s'", int(len), a);
  bad_usage("%s", line);
}

// A word that is no option: most likely a file meant for one of them.
[[noreturn]] void unexpected_argument(const char* a) {
  const char* dot = strrchr(a, '.');
  const char* meant = "--scenario";
  if (dot && !strcasecmp(dot, ".png")) meant = "--screenshot";
  if (dot && !strcasecmp(dot, ".vcd")) meant = "--trace";
  char line[600];
  snprintf(line, sizeof line, "unexpected argument '%.256s'; did you mean %s %.256s?", a, meant, a);
  bad_usage("%s", line);
}

}  // namespace

const char* port_forms_listed() {
  static text t;
  if (!t.n) join(t, port_forms(), ", ", " or ");
  return t.buf;
}

options parse_options(int argc, char** argv) {
  options o;
  const char* given[sizeof table / sizeof table[0]] = {};  // each option's value, once given
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!strcmp(a, "-h")) a = "--help";
    if (!strcmp(a, "-q")) a = "--quiet";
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
    if (!chosen && a[0] == '-' && a[1]) unknown_option(a);
    if (!chosen) unexpected_argument(a);
    if (chosen->metavar && (!value || !*value)) bad_usage("%s needs a value", chosen->name);
    const char*& before = given[chosen - table];
    if (chosen->metavar && !chosen->repeatable && before && strcmp(before, value)) {
      char line[1024];
      snprintf(line, sizeof line, "%s is given twice, '%.400s' and '%.400s'; give it once",
               chosen->name, before, value);
      bad_usage("%s", line);
    }
    before = value;
    chosen->set(o, value);
  }
  return o;
}
