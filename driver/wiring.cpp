// SPDX-License-Identifier: MIT
// The wiring: from the options to a port backend, a video backend and the taps; what a signal
// or a failure does; the teardown at exit.  The only file that knows every room.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/limits.h"
#include "driver/options.h"
#include "driver/probe.h"
#include "driver/setup.h"
#include "outputs/files/lines.h"
#include "outputs/files/recorder.h"
#include "outputs/files/screenshot.h"
#include "outputs/files/trace.h"
#include "outputs/files/vcd.h"
#include "outputs/input/uinput.h"
#include "outputs/osc/osc.h"
#include "outputs/web/serve.h"
#include "platform/clock/clock.h"
#include "platform/common/outfile.h"
#include "platform/common/outpath.h"
#include "platform/common/signals.h"
#include "platform/common/wallclock.h"
#include "platform/events/decoder.h"
#include "platform/port.h"
#include "platform/port/backend.h"
#include "platform/port/realtime.h"
#include "platform/port/registry.h"
#include "platform/port/stretch.h"
#include "platform/status/status.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/registry.h"
#include "sim/scenario.h"

namespace {

// --stats counts the wall clock and the processor time from the same moment, as the program
// starts: before the options are read and the scenario is loaded.
double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
const uint64_t start_ns = clock_wall_ns();
const double start_cpu = cpu_seconds();

options opt;
const video_backend* video;
bool vcd;      // the trace is a waveform
bool started;  // every output is made and the run is under way

constexpr uint64_t exit_grace_ns = 2000000000;  // how long the exit waits for a stalled reader

void refuse(const char* line) {
  say(line);
  exit(2);  // finish() takes back what was made
}

bool ends_with(const char* s, const char* suffix) {
  size_t n = strlen(s), m = strlen(suffix);
  return n >= m && strcmp(s + n - m, suffix) == 0;
}

void open_port() {
  char err[512] = "";
  const char* arg = "";
  const port_backend* b = port_chosen(opt, &arg);
  if (opt.scenario && scenario_load(opt.scenario, err, sizeof err)) {
    if (signal_pending()) signal_check();  // a FIFO waiting for its writer, a long read-through
    refuse(err);
  }
  if (port_open(b, arg, err, sizeof err)) {
    if (signal_pending()) signal_check();  // a wait for the port that a signal cut short
    refuse(err);
  }
}

// The trace is a waveform when its name says so (vcd).
bool open_trace(const char* path, char* err, size_t n) {
  return vcd ? vcd_open(path, stretch_running, err, n) : trace_open(path, err, n);
}
bool close_trace(bool keep, char* err, size_t n) {
  return vcd ? vcd_close(keep, err, n) : trace_close(keep, err, n);
}
void discard_trace() {
  vcd ? vcd_discard() : trace_discard();
}
// A screen that was never drawn (the graphics failed) has no picture to keep.
bool close_screenshot(bool keep, char* err, size_t n) {
  return screenshot_close(keep && graphics_ready(), err, n);
}

// The outputs that are not files open from their own options, and close alike whether the run
// went well or not; each says nothing when it was not asked for.
bool open_osc(const char*, char* err, size_t n) {
  return !opt.sends || osc_open(opt.send, opt.sends, err, n);
}
bool close_osc(bool, char*, size_t) {
  osc_close();
  return true;
}
bool open_serve(const char*, char* err, size_t n) {
  if (!opt.serve && (opt.allow_hosts || opt.allow_origins)) {
    snprintf(err, n, "%s",
             opt.allow_hosts ? "glovescope: --allow-host goes with --serve"
                             : "glovescope: --allow-origin goes with --serve");
    return false;
  }
  if (!opt.serve) return true;
  return serve_allow(opt.allow_host, opt.allow_hosts, opt.allow_origin, opt.allow_origins, err,
                     n) &&
         serve_open(opt.serve, err, n);
}
bool close_serve(bool, char*, size_t) {
  serve_close();
  return true;
}
bool open_uinput(const char*, char* err, size_t n) {
  return !opt.uinput || uinput_open(opt.uinput, err, n);
}
bool close_uinput(bool, char*, size_t) {
  uinput_close();
  return true;
}

// When an output closes at exit, where that matters.
enum class closing : uint8_t {
  first,  // before the status line goes and --stats is said: --stats tells what a stream dropped
  files,  // with the other files, all or nothing
  last,   // after the files: a server that does not stop is waited for a while, and that wait
          // must take none of the files' time before the exit's deadline
};

// Every output, one row each: the opening, the idle work, the closing and the discarding walk
// this table, so that a new output is one row here.  A file output has its option and its field
// of options, which the same-file check walks; its writes in the long waits are the files'
// writer's (outfile_service), one call for all of them, so it has no idle work of its own.  The
// readout (console and lines) is no row: it starts with the run, after every output is made, and
// ends first, since its last lines decide whether the files are kept.
struct output {
  const char* option;          // a file output's option; null for one that is not a file
  const char* options::*path;  // a file output's path
  bool (*open)(const char* path, char* err, size_t errlen);  // false: one line in err
  void (*idle)();                                            // background work, or null
  bool (*close)(bool keep, char* err, size_t errlen);        // keep: the run went well
  void (*discard)();                                         // the run never started
  closing when;
};
// The order matters: the streams and the device open first, so that a receiver that cannot be
// had is refused before any file is made; the server closes after the files.
const output outputs[] = {
    {nullptr, nullptr, open_osc, osc_flush, close_osc, osc_close, closing::first},
    {nullptr, nullptr, open_serve, serve_idle, close_serve, serve_close, closing::last},
    {nullptr, nullptr, open_uinput, uinput_idle, close_uinput, uinput_close, closing::first},
    {"--trace", &options::trace, open_trace, nullptr, close_trace, discard_trace, closing::files},
    {"--record", &options::record, recorder_open, nullptr, recorder_close, recorder_discard,
     closing::files},
    {"--screenshot", &options::screenshot, screenshot_open, nullptr, close_screenshot,
     screenshot_discard, closing::files},
};
constexpr size_t n_outputs = sizeof outputs / sizeof outputs[0];

// "-" names standard output, as it does for every program; any other path is itself.
const char* output_path(const char* given) {
  return given && !strcmp(given, "-") ? "/dev/stdout" : given;
}

// Whether the readout goes to standard output: as --readout says; by default when standard
// output is no terminal, unless an output was given it by name ("-").
bool readout_on_stdout() {
  const char* r = opt.readout;
  if (!strcmp(r, "auto")) {
    for (const output& o : outputs)
      if (o.path && opt.*o.path && !strcmp(opt.*o.path, "-")) return false;
    return !isatty(1);
  }
  return strcmp(r, "screen") != 0;
}

// Two outputs on one file, or an output on the scenario being played, on standard output (when
// the readout goes there) or on standard error (where the run's own lines go), would spoil each
// other: refused before anything is made.
void check_outputs_apart() {
  constexpr size_t n = n_outputs;
  static outpath where[n];
  bool have[n] = {};
  char line[1024];
  for (size_t i = 0; i < n; ++i) {
    const char* path = outputs[i].path ? output_path(opt.*outputs[i].path) : nullptr;
    have[i] = path && outpath_resolve(path, where[i]);  // if not, creating it will say why
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (have[i] && have[j] && outpath_same(where[i], where[j])) {
        snprintf(line, sizeof line, "glovescope: %s and %s name the same file, %s",
                 outputs[i].option, outputs[j].option, opt.*outputs[j].path);
        refuse(line);
      }
    }
  }
  static outpath scen;
  bool have_scen = opt.scenario && outpath_resolve(opt.scenario, scen);
  static const char* const std_names[] = {nullptr, "standard output, where the readout goes",
                                          "standard error, where the run's own lines go"};
  for (size_t i = 0; i < n; ++i) {
    if (!have[i]) continue;
    const char* option = outputs[i].option;
    const char* path = opt.*outputs[i].path;
    if (have_scen && outpath_same(where[i], scen)) {
      snprintf(line, sizeof line, "glovescope: %s %s is the scenario being played", option, path);
      refuse(line);
    }
    for (int fd = 1; fd <= 2; ++fd) {
      if (!outpath_is_fd(where[i], fd) || (fd == 1 && !readout_on_stdout())) continue;
      snprintf(line, sizeof line, "glovescope: %s %s is %s", option, path, std_names[fd]);
      refuse(line);
    }
  }
}

// A signal that comes while the files are being made ends the run before it starts.
void unless_signalled() {
  if (signal_pending()) signal_check();
}

// Makes every output asked for, or refuses the run with the first one's line.
void open_outputs() {
  char err[512] = "";
  vcd = opt.trace && ends_with(opt.trace, ".vcd");
  for (int files = 0; files < 2; ++files) {
    if (files) check_outputs_apart();  // the files once they are known apart
    for (const output& o : outputs) {
      if (bool(o.path) != bool(files)) continue;
      const char* path = o.path ? output_path(opt.*o.path) : nullptr;
      if (o.path && !path) continue;
      bool ok = o.open(path, err, sizeof err);
      unless_signalled();  // a name lookup, a connection or a FIFO that a signal cut short
      if (!ok) refuse(err);
    }
  }
}

// A key ends the clock's long sleeps, and once nothing else can happen it is what they wait for.
const clock_wake_source keys_wake = {keyboard_fd, keyboard_take, keyboard_waiting};

// A scenario played to its end without a key, in a run no key can ever come to: no window, and
// standard input neither a terminal (which fg may give back) nor a pipe or file still open
// for more.  Nothing else can happen, so the run ends as the key would.
bool no_key_can_come() {
  const port_backend* p = port_current();
  if (!p || !p->news || p->news() != port_news_never) return false;
  if (strcmp(video->name, "headless") || isatty(0)) return false;
  keyboard_take();  // standard input's end, if it has come, noted
  return keyboard_fd() < 0 && !keyboard_waiting();
}

void idle() {
  video->idle();
  outfile_service();  // the files' writes, all of them at once
  // The other outputs' work, which neither depends on another's nor on the run's bounds below.
  for (const output& o : outputs)
    if (o.idle) o.idle();
  lines_flush();
  // A reader of the readout that went away (| head) ends the run as a closed terminal does.
  if (console_reader_gone() || lines_reader_gone()) limits_end();
  if (no_key_can_come()) limits_end();
  limits_tick();
  status_tick();
}

// --readout: the screen, standard output, both, or a line a sample.
void start_readout() {
  const char* r = opt.readout;
  bool out =
      !strcmp(r, "stdout") || !strcmp(r, "both") || (!strcmp(r, "auto") && readout_on_stdout());
  bool screen = !strcmp(r, "screen") || !strcmp(r, "both") || (!strcmp(r, "auto") && !out);
  console_start(screen, out);
  if (!strcmp(r, "lines")) lines_start(lines_form::readout);
  if (!strcmp(r, "scenario")) lines_start(lines_form::scenario);
  if (!strcmp(r, "json")) lines_start(lines_form::json);
  if (!strcmp(r, "csv")) lines_start(lines_form::csv);
}

size_t put_realtime(char* out, size_t n) {
  snprintf(out, n, "%s", realtime_state());
  return strlen(out);
}
status_field realtime_field = {put_realtime, nullptr};

// The port's own piece of the status line (the bridge's: what its board says and what it lost).
size_t put_port(char* out, size_t n) {
  return port_current() && port_current()->status ? port_current()->status(out, n) : 0;
}
status_field port_field = {put_port, nullptr};

// A hardware port that waits: real-time scheduling when allowed, the sleeps measured under
// whatever scheduling it got, and every transfer timed.
void start_hardware() {
  bool hardware = port_current()->hardware;
  char line[384];
  realtime_start(hardware, uint32_t(opt.unit_ns), line, sizeof line);
  if (*line && !opt.quiet) say(line);
  if (*realtime_state()) status_add(&realtime_field);
  if (port_current()->status) status_add(&port_field);
  if (!hardware || !opt.unit_ns) return;
  clock_calibrate();
  stretch_start(uint32_t(opt.unit_ns));
}

// This process's peak resident size, in KiB: the kernel's high-water mark of its memory
// (VmHWM).  getrusage's ru_maxrss is no measure of it: it survives exec, so a program started by
// one that held much memory reports the starter's peak.  It stands in only where /proc cannot be
// read.
long peak_rss_kib() {
  char buf[4096];
  ssize_t n = -1;
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    n = read(fd, buf, sizeof buf - 1);
    close(fd);
  }
  if (n > 0) {
    buf[n] = 0;
    const char* at = strstr(buf, "\nVmHWM:");
    long kib;
    if (at && sscanf(at + 7, "%ld", &kib) == 1) return kib;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// One line for benchmarks and the curious: the samples, the virtual time against the wall clock
// (how closely the delay unit kept to its length), and the processor time it took.
void print_stats() {
  double wall = double(clock_wall_ns() - start_ns) / 1e9;
  double units = double(clock_units());
  double cpu = cpu_seconds() - start_cpu;
  unsigned long long samples = decoder_samples();
  char more[256];
  status_fields(more, sizeof more, ", ");
  fprintf(stderr,
          "glovescope: %llu samples, %.0f delay units in %.3f s (%.1f ns a unit), "
          "%.0f samples/s, cpu %.3f s (%.2f%%), peak rss %ld KiB%s\n",
          samples, units, wall, units > 0 ? wall * 1e9 / units : 0.0,
          wall > 0 ? double(samples) / wall : 0.0, cpu, wall > 0 ? 100 * cpu / wall : 0.0,
          peak_rss_kib(), more);
}

// Closes the outputs that close at that point of the exit (those that are not files).
void close_outputs(closing when) {
  for (const output& o : outputs) {
    if (o.when != when) continue;
    if (!started) {
      o.discard();
      continue;
    }
    char err[512];
    if (!o.close(true, err, sizeof err)) say(err);
  }
}

// Closes every file output: completed when the run went well or ended by a signal, left out
// when it failed, taken back when it never started.  All or nothing: every file is written and
// synced first, and only when all of them are complete do they replace their targets; otherwise
// every existing file stays as it was.  false when one of them could not be completed.
bool close_files(bool keep) {
  // A run that a scenario found broken as it played (a pipe's) is void: nothing it made is left,
  // a new recording neither.
  if (!started || scenario_broken()) {
    for (const output& o : outputs)
      if (o.when == closing::files) o.discard();
    return true;
  }
  char err[512];
  bool ok = true;
  outfile_hold();
  for (const output& o : outputs) {
    if (o.when != closing::files || o.close(keep, err, sizeof err)) continue;
    say(err);
    ok = false;
    keep = false;  // the rest are left out too
  }
  if (!outfile_release(ok, err, sizeof err)) {
    say(err);
    ok = false;
  }
  return ok;
}

// At exit, however the run ends, with the status it ends with: after a key (main returns), a
// signal or a failure (end_run), a refused start, or the graphics error.
void finish(int status, void*) {
  static bool done;
  if (done) return;
  done = true;
  outfile_deadline(clock_wall_ns() + exit_grace_ns);
  bool failed = status == 2;
  if (failed && run_failure()) say(run_failure());
  console_flush();
  lines_end(!failed);
  lines_flush();
  // The readout's last lines that could not be written (a full disk) fail a run that a key, a
  // bound or a reader gone ended: the same one line, and no file kept.
  bool lost = !failed && status == 0 && run_failure();
  if (lost) {
    say(run_failure());
    failed = true;
  }
  close_outputs(closing::first);
  status_end();  // the status line cleared before --stats writes its own
  // A device the run needed is gone: said once the status line is out of the way.
  if (run_hang_up_line()) fprintf(stderr, "%s\n", run_hang_up_line());
  if (opt.stats && started) print_stats();
  bool complete = close_files(!failed);
  close_outputs(closing::last);
  keyboard_stop();
  if (video) video->close();
  port_close();
  // A run that otherwise went well but could not complete a file did not go well.
  if ((!complete || lost) && status == 0 && graphics_ready()) {
    fflush(nullptr);
    _exit(2);
  }
}

// A signal or a failure, acted on at a wait: clock and latch low at once, then the exit
// handlers deal with the files and the terminal.
[[noreturn]] void end_run(int how) {
  port_write(port_data_reg, 0);
  exit(how);
}

// SIGQUIT: the lines low, the files complete as after any signal, the terminal as it was; then
// its default action, a core dump if the system keeps them.
void quit() {
  port_write(port_data_reg, 0);
  outfile_deadline(clock_wall_ns() + exit_grace_ns);
  console_flush();
  lines_end(true);
  lines_flush();
  status_end();
  close_files(true);
  keyboard_stop();
}

// Ctrl-Z: the terminal as the shell wants it, the status line gone until fg brings it back.
void suspend() {
  status_clear();
  keyboard_stop();
}

const signal_actions actions = {end_run, quit, suspend, keyboard_resume};

const video_backend* choose_video() {
  if (strcmp(opt.video, "auto")) return video_backend_named(opt.video);
  const video_backend* v = video_auto();
  // Passed over for a reason the user may not know of (a display named that does not answer):
  // one line says which and why the run is headless.
  for (int i = 0; i < video_backends() && video_backend_at(i) != v; ++i) {
    const video_backend* b = video_backend_at(i);
    const char* why = b->why_unusable ? b->why_unusable() : nullptr;
    if (!why || opt.quiet) continue;
    char line[768];
    snprintf(line, sizeof line, "glovescope: the %s could not open (%s), so the run is %s%s",
             b->name, why, v->name, v->title ? "" : "; --video headless runs so without trying");
    say(line);
  }
  return v;
}

// Headless in a terminal, with nothing that shows the picture: the first status line says how.
void note_how_to_see() {
  if (video->title || opt.serve || opt.screenshot) return;
  status_first_note(serve_built()
                        ? "glovescope: no window; to see the picture, run with --serve 8080 and "
                          "open http://localhost:8080/, or --screenshot FILE.png for the last one"
                        : "glovescope: no window; to see the last picture, run with "
                          "--screenshot FILE.png");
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
  signal(SIGPIPE, SIG_IGN);  // a reader that closes a pipe must not end the program
  signals_start(&actions);
  on_exit(finish, nullptr);  // with the status the run ends with
  hold_standard_fds();
  opt = parse_options(argc, argv);
  clock_set_unit_ns(uint32_t(opt.unit_ns));
  if (opt.probe) exit(probe(opt));
  open_port();
  open_outputs();
  unless_signalled();
  started = true;
  decoder_start();
  start_hardware();
  // Standard input that carries the scenario is no keyboard.
  keyboard_start(!scenario_from_stdin());
  clock_set_wake(&keys_wake);
  start_readout();
  limits_start(opt.seconds, opt.samples);
  video = choose_video();
  // Without a title of its own to show, the run's state goes on a line in the terminal.
  status_start(opt.port, port_current()->hardware, !video->title && !opt.quiet, video->title);
  if (!strcmp(opt.video, "auto")) note_how_to_see();
  graphics_use(video);
  clock_set_idle(idle);
}
