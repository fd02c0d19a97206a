#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/setup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/link_watch.h"
#include "platform/port.h"
#include "platform/port_hw.h"
#include "platform/recorder.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/status_line.h"
#include "platform/trace.h"
#include "platform/vcd.h"
#include "sim/sim_glove.h"
#ifdef GLOVESCOPE_HAVE_WINDOW
#include "platform/window.h"
#endif

#ifndef GLOVESCOPE_VERSION
#define GLOVESCOPE_VERSION "0.1.0"
#endif

static const char usage[] =
    "usage: glovescope [--port sim|ppdev:/dev/parportN|/dev/parportN|io] [--scenario FILE]\n"
    "                  [--trace FILE|FILE.vcd] [--record FILE] [--screenshot FILE.png]\n"
    "                  [--unit-ns N] [--video auto|window|headless] [--stats] [--help]\n"
    "                  [--version]\n";

static const char help_text[] =
    "Shows what a glove on the parallel port reports: the raw bytes, a strip chart of x and y,\n"
    "and a box that follows the hand.  Any key ends it.\n"
    "\n"
    "  --port P          sim (the simulated glove, default), ppdev:/dev/parportN or\n"
    "                    /dev/parportN (the kernel's ppdev driver), io (registers 0x278/0x279,\n"
    "                    needs root or CAP_SYS_RAWIO)\n"
    "  --scenario FILE   drive the simulated glove and the keyboard from FILE\n"
    "  --trace FILE      every call to the platform, one line each; FILE.vcd: the clock, latch\n"
    "                    and data lines as a waveform\n"
    "  --record FILE     every sample received, as a scenario that replays it\n"
    "  --screenshot FILE write the screen as a PNG at exit\n"
    "  --unit-ns N       length of the delay unit in nanoseconds (default 1000; 0: no waiting)\n"
    "  --video V         auto (a window when a display is reachable), window, headless\n"
    "  --stats           at exit, say on stderr how many samples came, how closely the delay\n"
    "                    unit kept to its length, and what it cost\n";

struct options {
  const char* port = "sim";
  const char* scenario = nullptr;
  const char* trace = nullptr;
  const char* record = nullptr;
  const char* screenshot = nullptr;
  const char* video = "auto";
  unsigned long unit_ns = 1000;
  bool stats = false;
};

static options opt;
static const video_backend* video;
static bool headless;
static bool screenshot_created;  // a file we made for the check, removed if never written
static uint64_t start_ns;

[[noreturn]] static void bad_usage(const char* fmt, const char* what) {
  fprintf(stderr, "glovescope: ");
  fprintf(stderr, fmt, what);
  fprintf(stderr, "\n%s", usage);
  exit(2);
}

[[noreturn]] static void fail(const char* line, int status) {
  fprintf(stderr, "%s\n", line);
  exit(status);
}

static bool ends_with(const char* s, const char* suffix) {
  size_t n = strlen(s), m = strlen(suffix);
  return n >= m && strcmp(s + n - m, suffix) == 0;
}

static void parse(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      fputs(usage, stdout);
      fputs(help_text, stdout);
      exit(0);
    }
    if (!strcmp(a, "--stats")) {
      opt.stats = true;
      continue;
    }
    if (!strcmp(a, "--version")) {
      puts("glovescope " GLOVESCOPE_VERSION);
      exit(0);
    }
    static const char* const names[] = {"--port",       "--scenario", "--trace", "--record",
                                        "--screenshot", "--unit-ns",  "--video"};
    const char* value = nullptr;
    int which = -1;
    for (int k = 0; k < 7; ++k) {
      size_t n = strlen(names[k]);
      if (!strncmp(a, names[k], n) && (a[n] == 0 || a[n] == '=')) {
        which = k;
        value = a[n] == '=' ? a + n + 1 : (i + 1 < argc ? argv[++i] : nullptr);
        break;
      }
    }
    if (which < 0) bad_usage("unknown option '%s'", a);
    if (!value || !*value) bad_usage("%s needs a value", names[which]);
    switch (which) {
      case 0:
        opt.port = value;
        break;
      case 1:
        opt.scenario = value;
        break;
      case 2:
        opt.trace = value;
        break;
      case 3:
        opt.record = value;
        break;
      case 4:
        opt.screenshot = value;
        break;
      case 5: {
        char* end;
        errno = 0;
        unsigned long v = strtoul(value, &end, 10);
        if (*value == '-' || *end || errno || v > 1000000000ul)
          bad_usage("--unit-ns needs a whole number of nanoseconds from 0 to 1000000000, not '%s'",
                    value);
        opt.unit_ns = v;
        break;
      }
      case 6:
        if (strcmp(value, "auto") && strcmp(value, "window") && strcmp(value, "headless"))
          bad_usage("--video is auto, window or headless, not '%s'", value);
        opt.video = value;
        break;
    }
  }
}

static void open_port() {
  char err[512] = "";
  const port_backend* b = nullptr;
  const char* arg = "";
  if (!strcmp(opt.port, "sim")) {
    b = &port_sim;
  } else if (!strcmp(opt.port, "io")) {
    b = &port_io;
  } else if (!strncmp(opt.port, "ppdev:", 6)) {
    b = &port_ppdev;
    arg = opt.port + 6;
  } else if (opt.port[0] == '/') {
    b = &port_ppdev;
    arg = opt.port;
  } else {
    bad_usage("--port is sim, ppdev:/dev/parportN, /dev/parportN or io, not '%s'", opt.port);
  }
  if (opt.scenario && b != &port_sim)
    bad_usage("--scenario drives the simulated glove; it needs --port sim, not '%s'", opt.port);
  if (opt.scenario) {
    int rc = scenario_load(opt.scenario, err, sizeof err);
    if (rc) fail(err, rc);
  }
  int rc = port_open(b, arg, err, sizeof err);
  if (rc) fail(err, rc);
}

// A screenshot is written at exit; whether it can be is found out now, before the run.
static bool check_screenshot(char* err, size_t errlen) {
  int fd = open(opt.screenshot, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    close(fd);
    screenshot_created = true;
    return true;
  }
  if (errno == EEXIST && access(opt.screenshot, W_OK) == 0) return true;
  snprintf(err, errlen, "glovescope: cannot write screenshot %s: %s", opt.screenshot,
           strerror(errno == EEXIST ? EACCES : errno));
  return false;
}

static void open_files() {
  char err[512] = "";
  bool vcd = opt.trace && ends_with(opt.trace, ".vcd");
  bool traced = false, recorded = false, ok = true;
  if (opt.trace)
    ok = traced =
        vcd ? vcd_open(opt.trace, err, sizeof err) : trace_open(opt.trace, err, sizeof err);
  if (ok && opt.record) ok = recorded = record_open(opt.record, err, sizeof err);
  if (ok && opt.screenshot) ok = check_screenshot(err, sizeof err);
  if (ok) return;
  // Nothing half-made is left behind.
  if (traced) {
    vcd ? vcd_close() : trace_close();
    unlink(opt.trace);
  }
  if (recorded) {
    record_close();
    unlink(opt.record);
  }
  port_close();
  fail(err, 2);
}

static void idle() {
  video->idle();
  if (headless) status_line_tick();
}

// One line for benchmarks and the curious: the samples, the virtual time against the wall clock
// (how closely the delay unit kept to its length), and the processor time it took.
static void print_stats() {
  double wall = double(clock_wall_ns() - start_ns) / 1e9;
  double units = double(clock_units());
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  unsigned long long samples = link_watch_stats()->samples;
  fprintf(stderr,
          "glovescope: %llu samples, %.0f delay units in %.3f s (%.1f ns a unit), "
          "%.0f samples/s, cpu %.3f s (%.2f%%), peak rss %ld KiB\n",
          samples, units, wall, units > 0 ? wall * 1e9 / units : 0.0,
          wall > 0 ? double(samples) / wall : 0.0, cpu, wall > 0 ? 100 * cpu / wall : 0.0,
          ru.ru_maxrss);
}

static void finish() {
  console_flush();
  if (opt.stats) print_stats();
  status_line_end();
  if (opt.screenshot) {
    char err[512];
    if (graphics_ready()) {
      if (!screen_write_png(opt.screenshot, err, sizeof err)) fprintf(stderr, "%s\n", err);
    } else if (screenshot_created) {
      unlink(opt.screenshot);
    }
  }
  record_close();
  vcd_close();
  trace_close();
  keyboard_stop();
  if (video) video->close();
  port_close();
}

static const video_backend* choose_video() {
#ifdef GLOVESCOPE_HAVE_WINDOW
  window_set_port_name(opt.port);
  if (!strcmp(opt.video, "window")) return &video_window;
  if (!strcmp(opt.video, "auto") && window_display_reachable()) return &video_window;
#else
  // Without the window the graphics start fails, as on a machine with no display.
  static const video_backend none = {"none", [] { return 1; }, [] {}, [] {}};
  if (!strcmp(opt.video, "window")) return &none;
#endif
  return &video_headless;
}

// A closed standard descriptor would be taken by the first file opened (a trace as the
// keyboard, say); /dev/null holds its place instead.
static void hold_standard_fds() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int n = open("/dev/null", O_RDWR);
    if (n >= 0 && n != fd) {
      dup2(n, fd);
      close(n);
    }
  }
}

void setup(int argc, char** argv) {
  hold_standard_fds();
  parse(argc, argv);
  signal(SIGPIPE, SIG_IGN);  // a reader that closes the pipe must not end the program
  open_port();
  open_files();
  atexit(finish);
  start_ns = clock_wall_ns();
  signals_start();
  clock_set_unit_ns(uint32_t(opt.unit_ns));
  link_watch_start();
  keyboard_start(true);
  console_start(isatty(1) == 1);
  video = choose_video();
  headless = video == &video_headless;
  if (headless) status_line_start(opt.port);
  graphics_use(video);
  clock_set_idle(idle);
}
