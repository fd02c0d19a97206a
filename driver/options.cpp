// SPDX-License-Identifier: MIT
// The option table, its values checked, and the command line parsed by it; the usage line and
// --help are made from the table in options_help.cpp, the nearest option to a misspelt one in
// did_you_mean.cpp.
#include "driver/options.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/option_table.h"
#include "outputs/input/uinput.h"
#include "platform/port/registry.h"
#include "platform/video/registry.h"
#include "sim/port.h"
#include "sim/scenario_reader.h"

namespace cli {

namespace {

// Takes plain decimal digits and nothing around them. strtoul alone would skip blanks and accept a
// sign, turning "-1" into a huge value, so the first character must be a digit, which also refuses
// an empty string. *end catches a tail such as "10us", errno a number too large for unsigned long.
// The upper bound keeps the value within the uint32_t that setup casts it to.
void set_unit_ns(options& o, const char* v) {
  char* end;
  errno = 0;
  unsigned long n = strtoul(v, &end, 10);
  if (!isdigit(static_cast<unsigned char>(*v)) || *end || errno || n > 1000000000ul)
    bad_usage("--unit-ns needs a whole number of nanoseconds from 0 to 1000000000, not '%s'", v);
  o.unit_ns = n;
}

// "auto" is tested apart because video_forms puts it in front of the registry's names itself.
void set_video(options& o, const char* v) {
  if (strcmp(v, "auto") && !video_backend_named(v)) {
    // join turns "auto|a|b" into "auto, a or b". The '%s' added last stays in the text because
    // bad_usage takes it as its format and fills in v. bad_usage does not return, so the static
    // text is built at most once.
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
  // bar stops at the next '|' or at the terminator. The step skips a '|' but stays on the
  // terminator, which ends the loop.
  for (const char *f = readout_forms, *bar; *f; f = bar + (*bar != 0)) {
    bar = f + strcspn(f, "|");
    // The lengths must agree first, so that "std" is not taken for "stdout", nor "auto|screen" for
    // two forms at once.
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

// Fractions and exponents pass, as strtod reads them: "2.5", "1e3". The leading digit rules out a
// sign, blanks, "inf" and "nan". Zero is refused because a zero in options.seconds means that no
// limit was asked for.
void set_seconds(options& o, const char* v) {
  char* end;
  errno = 0;
  double s = strtod(v, &end);
  if (!isdigit(static_cast<unsigned char>(*v)) || *end || errno || !(s > 0) || s > 1e9)
    bad_usage("--time needs a number of seconds above 0, such as 30 or 2.5, not '%s'", v);
  o.seconds = s;
}

// Checked as --unit-ns is, but with no upper bound except the type's own, which errno reports.
// Zero is refused because it stands for no limit.
void set_samples(options& o, const char* v) {
  char* end;
  errno = 0;
  unsigned long long n = strtoull(v, &end, 10);
  if (!isdigit(static_cast<unsigned char>(*v)) || *end || errno || n == 0)
    bad_usage("--samples needs a whole number of samples from 1 up, not '%s'", v);
  o.samples = n;
}

// Only a dot in the last path component counts as an extension: "/tmp/run.d/shot" is accepted,
// "shot.jpg" is not, and "shot.PNG" passes because case is ignored.
void set_screenshot(options& o, const char* v) {
  const char* dot = strrchr(v, '.');
  const char* slash = strrchr(v, '/');
  // A name with another extension (shot.jpg) would hold PNG data under a false name; a name
  // without one (/dev/stdout, a FIFO) is taken as it is.
  if (dot && (!slash || dot > slash) && strcasecmp(dot, ".png"))
    bad_usage("--screenshot writes a PNG: give it a name ending in .png, not '%s'", v);
  o.screenshot = v;
}

// Has the signature of a table row's set function and uses neither argument. It exits while the
// command line is still being parsed, so words after --version are not looked at.
[[noreturn]] void version(options&, const char*) {
  // The version comes from the build (the CMake project); the manual page is made from this.
  puts("glovescope " GLOVESCOPE_VERSION
       "\n"
       "Copyright (c) 2026 the glovescope developers\n"
       "This is free software under the MIT License; there is NO WARRANTY.");
  exit(0);
}

}  // namespace

// The order of the rows is the order of the usage line and of --help. A row without a metavar
// takes no value, and its set function is then called with null. Values are stored as pointers
// into argv, not copied.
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
       // The bound guards the array while the count runs on: a ninth URL is not stored, but sends
       // becomes 9, and open_osc hands that count on.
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
       // Checked here, so that a wrong form is refused before any port or output is opened.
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

// Counted here because options_help.cpp sees the table only as an array of unknown length and
// cannot take its size.
const size_t table_size = sizeof table / sizeof table[0];

}  // namespace cli

namespace {

// [p, p + n) in out, printable ASCII as it is and every other byte as \xHH, so that no byte
// of a command line reaches the terminal raw; cut to what out holds.
void quoted(const char* p, char* out, size_t outlen) {
  scenario_quoted(p, strlen(p), out, outlen);
}

}  // namespace

// The newline is added after the quoting, which would escape it too. The buffer holds the longest
// line from bad_usage even if every byte is escaped: 2047 bytes at four characters each make 8188,
// plus the terminator.
void say(const char* line) {
  char safe[8192];
  quoted(line, safe, sizeof safe);
  fprintf(stderr, "%s\n", safe);
}

// fmt must hold exactly one %s, and text from the command line belongs in what, never in fmt,
// where a '%' in it would be read as a conversion.
[[noreturn]] void bad_usage(const char* fmt, const char* what) {
  char line[2048];
  int n = snprintf(line, sizeof line, "glovescope: ");
  snprintf(line + n, sizeof line - size_t(n), fmt, what);
  say(line);
  fputs("Try 'glovescope --help'.\n", stderr);
  exit(2);
}

using namespace cli;

// Built at the first call and kept, as port_forms keeps its own list, so a backend added after
// that would not show up. parse_options therefore adds the simulated port before anything can ask.
const char* port_forms_listed() {
  static text t;
  if (!t.n) join(t, port_forms(), ", ", " or ");
  return t.buf;
}

options parse_options(int argc, char** argv) {
  port_add(&port_sim);  // the default port, first in --help: it lives in sim/, above the registry
  options o;
  // Indexed by the row's place in the table. An option without a value leaves its entry null, so
  // repeating --quiet is no mistake.
  const char* given[sizeof table / sizeof table[0]] = {};  // each option's value, once given
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // The short forms become the long ones before the search, so the table needs no rows for them.
    if (!strcmp(a, "-h")) a = "--help";
    if (!strcmp(a, "-q")) a = "--quiet";
    const option_spec* chosen = nullptr;
    const char* value = nullptr;
    for (const option_spec& s : table) {
      size_t n = strlen(s.name);
      // The name must end where the table's does: "--time=30" matches --time with '=' at index 6,
      // while "--timer" has 'r' there and is passed over.
      if (strncmp(a, s.name, n) || (a[n] != 0 && a[n] != '=')) continue;
      chosen = &s;
      if (a[n] == '=') {
        value = a + n + 1;
        if (!s.metavar) bad_usage("%s takes no value", s.name);
      } else if (s.metavar) {
        // The next word is taken as it stands, even with a leading dash, so that "--trace -"
        // works. Advancing i keeps it from being read as an option; at the end of argv the value
        // stays null and is refused below.
        value = i + 1 < argc ? argv[++i] : nullptr;
      }
      break;
    }
    // A lone "-" or an empty word is an unexpected argument, not a misspelt option. Neither call
    // returns, so chosen is not null from here on.
    if (!chosen && a[0] == '-' && a[1]) unknown_option(a);
    if (!chosen) unexpected_argument(a);
    // Covers both a missing value and an empty one, as in "--trace=". It must come before the
    // strcmp below and before the set functions, which read the value unchecked.
    if (chosen->metavar && (!value || !*value)) bad_usage("%s needs a value", chosen->name);
    const char*& before = given[chosen - table];
    // The same text given twice is let through; the comparison is of text, so "--time 30 --time
    // 30.0" is refused.
    if (chosen->metavar && !chosen->repeatable && before && strcmp(before, value)) {
      // Each value is cut to 400 bytes, so both fit with the words around them. The finished line
      // goes through "%s" because the values may contain a '%'.
      char line[1024];
      snprintf(line, sizeof line, "%s is given twice, '%.400s' and '%.400s'; give it once",
               chosen->name, before, value);
      bad_usage("%s", line);
    }
    before = value;
    // Runs last, once the value has passed the general checks; the set function may still refuse
    // it, or exit as --help does.
    chosen->set(o, value);
  }
  return o;
}
