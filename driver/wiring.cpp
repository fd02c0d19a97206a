// The wiring: from the options to a port backend, a video backend and the taps, what a signal
// does, and the teardown at exit.  The only file that knows every room.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/options.h"
#include "driver/setup.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/port.h"
#include "platform/port/realtime.h"
#include "platform/port/registry.h"
#include "platform/signals.h"
#include "platform/taps/recorder.h"
#include "platform/taps/samples.h"
#include "platform/taps/screenshot.h"
#include "platform/taps/status.h"
#include "platform/taps/stretch.h"
#include "platform/taps/trace.h"
#include "platform/taps/vcd.h"
#include "platform/video/registry.h"
#include "sim/scenario.h"

namespace {

options opt;
const video_backend* video;
uint64_t start_ns;
bool vcd;  // the trace is a waveform

[[noreturn]] void fail(const char* line, int status) {
  fprintf(stderr, "%s\n", line);
  exit(status);
}

bool ends_with(const char* s, const char* suffix) {
  size_t n = strlen(s), m = strlen(suffix);
  return n >= m && strcmp(s + n - m, suffix) == 0;
}

void open_port() {
  char err[512] = "";
  const char* arg = "";
  const port_backend* b = port_choose(opt.port, &arg);
  if (!b) {
    char what[512];
    snprintf(what, sizeof what, "%s, not '%s'", port_forms_listed(), opt.port);
    bad_usage("--port is %s", what);
  }
  if (opt.scenario && strcmp(b->name, "sim"))
    bad_usage("--scenario drives the simulated glove; it needs --port sim, not '%s'", opt.port);
  if (opt.scenario) {
    int rc = scenario_load(opt.scenario, err, sizeof err);
    if (rc) fail(err, rc);
  }
  int rc = port_open(b, arg, err, sizeof err);
  if (rc) fail(err, rc);
}

bool close_trace(char* err, size_t errlen) {
  return vcd ? vcd_close(err, errlen) : trace_close(err, errlen);
}

void open_files() {
  char err[512] = "";
  vcd = opt.trace && ends_with(opt.trace, ".vcd");
  bool traced = false, recorded = false, ok = true;
  if (opt.trace)
    ok = traced =
        vcd ? vcd_open(opt.trace, err, sizeof err) : trace_open(opt.trace, err, sizeof err);
  if (ok && opt.record) ok = recorded = record_open(opt.record, err, sizeof err);
  if (ok && opt.screenshot) ok = screenshot_start(opt.screenshot, err, sizeof err);
  if (ok) return;
  // Nothing half-made is left behind.
  char ignored[512];
  if (traced) {
    close_trace(ignored, sizeof ignored);
    unlink(opt.trace);
  }
  if (recorded) {
    record_close(ignored, sizeof ignored);
    unlink(opt.record);
  }
  port_close();
  fail(err, 2);
}

void idle() {
  video->idle();
  status_tick();
}

size_t put_realtime(char* out, size_t n) {
  snprintf(out, n, "%s", realtime_state());
  return strlen(out);
}
status_field realtime_field = {put_realtime, nullptr};

// A hardware port that waits: real-time scheduling when allowed, the sleeps measured under
// whatever scheduling it got, and every transfer timed.
void start_hardware() {
  bool hardware = port_current()->hardware;
  char line[384];
  realtime_start(hardware, uint32_t(opt.unit_ns), line, sizeof line);
  if (*line) fprintf(stderr, "%s\n", line);
  if (*realtime_state()) status_add(&realtime_field);
  if (!hardware || !opt.unit_ns) return;
  clock_calibrate();
  stretch_start(uint32_t(opt.unit_ns));
}

// One line for benchmarks and the curious: the samples, the virtual time against the wall clock
// (how closely the delay unit kept to its length), and the processor time it took.
void print_stats() {
  double wall = double(clock_wall_ns() - start_ns) / 1e9;
  double units = double(clock_units());
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  unsigned long long samples = samples_decoded();
  char more[256];
  status_fields(more, sizeof more, ", ");
  fprintf(stderr,
          "glovescope: %llu samples, %.0f delay units in %.3f s (%.1f ns a unit), "
          "%.0f samples/s, cpu %.3f s (%.2f%%), peak rss %ld KiB%s\n",
          samples, units, wall, units > 0 ? wall * 1e9 / units : 0.0,
          wall > 0 ? double(samples) / wall : 0.0, cpu, wall > 0 ? 100 * cpu / wall : 0.0,
          ru.ru_maxrss, more);
}

void finish() {
  console_flush();
  if (opt.stats) print_stats();
  status_end();
  char err[512];
  if (opt.screenshot) {
    if (graphics_ready()) {
      if (!screenshot_write(err, sizeof err)) fprintf(stderr, "%s\n", err);
    } else {
      screenshot_discard();
    }
  }
  record_close(err, sizeof err);
  close_trace(err, sizeof err);
  keyboard_stop();
  if (video) video->close();
  port_close();
}

// A signal ends the run as a key would, at once: clock and latch low, then the exit handlers
// complete the files and restore the terminal.
[[noreturn]] void end_run(int sig) {
  port_write(port_data_reg, 0);
  exit(128 + sig);
}

const video_backend* choose_video() {
  if (!strcmp(opt.video, "auto")) return video_auto();
  return video_backend_named(opt.video);
}

// A closed standard descriptor would be taken by the first file opened (a trace as the
// keyboard, say); /dev/null holds its place instead.
void hold_standard_fds() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int n = open("/dev/null", O_RDWR);
    if (n >= 0 && n != fd) {
      dup2(n, fd);
      close(n);
    }
  }
}

}  // namespace

void setup(int argc, char** argv) {
  hold_standard_fds();
  opt = parse_options(argc, argv);
  signal(SIGPIPE, SIG_IGN);  // a reader that closes the pipe must not end the program
  open_port();
  open_files();
  atexit(finish);
  start_ns = clock_wall_ns();
  signals_start(end_run);
  clock_set_unit_ns(uint32_t(opt.unit_ns));
  samples_start();
  start_hardware();
  keyboard_start(true);
  console_start(isatty(1) == 1);
  video = choose_video();
  // Without a title of its own to show, the run's state goes on a line in the terminal.
  status_start(opt.port, !video->title, video->title);
  graphics_use(video);
  clock_set_idle(idle);
}
