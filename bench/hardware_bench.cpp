// SPDX-License-Identifier: MIT
// The whole link on a stand-in hardware port, on the wall clock: the simulated glove's model
// behind a port that says it is hardware, so every wait is a real one and the glove reports at
// its own rate, about 60 times a second.  Rounds alternate between the waits of before (a fixed
// 200 us spin margin) and those of now (the measured margin, with the stretched-transfer tap
// attached), and each prints the processor time it took per second of wall time.  Every wait
// is timestamped: its overshoot past its length, per length, for the rounds of each, so that
// what the machine does to both is told apart from what the waits do.
//
// Usage: hardware_bench [SECONDS_A_ROUND [ROUNDS]] [--access-ns N] [--realtime]
//   --access-ns N  each port access spins N ns, standing in for a port's own access time
//   --realtime     asks for real-time scheduling first, as the program does on hardware
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "driver/loop.h"
#include "glove/hires.h"
#include "glove/link.h"
#include "platform/clock/clock.h"
#include "platform/common/wallclock.h"
#include "platform/events/tap.h"
#include "platform/port.h"
#include "platform/port/backend.h"
#include "platform/port/glove_model.h"
#include "platform/port/realtime.h"
#include "platform/port/stretch.h"
#include "sim/motion.h"

namespace {

uint64_t access_ns;

void access_time() {
  if (!access_ns) return;
  uint64_t end = clock_wall_ns() + access_ns;
  while (clock_wall_ns() < end) {
  }
}

int open_g(const char*, char*, size_t) {
  uint64_t now = clock_units();
  glove_reset(motion_source(now), now);
  return 0;
}
void write_g(uint8_t v) {
  access_time();
  glove_write(v, clock_units());
}
uint8_t read_g() {
  access_time();
  return glove_read(clock_units());
}
void close_g() {}
const port_backend glove_port = {
    .name = "stand-in",
    .forms = "stand-in",
    .help = "the simulated glove behind a port that says it is hardware",
    .takes_paths = false,
    .hardware = true,
    .open = open_g,
    .write_data = write_g,
    .read_status = read_g,
    .close = close_g,
};

// The waits, timed from the fdelay call to the next call across the platform boundary.
uint64_t wait_start, wait_units;
std::map<uint32_t, std::vector<double>> overshoot_us[2];  // before, now
int round_kind;

void time_call(const call_event& e) {
  uint64_t now = clock_wall_ns();
  if (wait_units)
    overshoot_us[round_kind][uint32_t(wait_units)].push_back(
        (double(now - wait_start) - double(wait_units) * 1000.0) / 1000.0);
  wait_units = 0;
  if (e.what == call::fdelay) {
    wait_units = uint64_t(e.a[0]);
    wait_start = clock_wall_ns();
  }
}
call_tap timer = {time_call, nullptr};

double cpu_s() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The program's loop without the screen (driver/loop.h), for `seconds` of wall time; returns
// the samples.
unsigned run_link(double seconds) {
  uint64_t end = clock_wall_ns() + uint64_t(seconds * 1e9);
  unsigned samples = 0;
  while (clock_wall_ns() < end) {
    if (!poll_glove()) continue;
    glove_sample s;
    getglove(&s);
    ++samples;
  }
  return samples;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  int rounds = 6;
  bool realtime = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--access-ns") && i + 1 < argc) {
      access_ns = strtoull(argv[++i], nullptr, 10);
    } else if (!strcmp(argv[i], "--realtime")) {
      realtime = true;
    } else if (positional++ == 0) {
      seconds = atof(argv[i]);
    } else {
      rounds = atoi(argv[i]);
    }
  }
  char err[256];
  port_open(&glove_port, "", err, sizeof err);
  clock_set_unit_ns(1000);
  if (realtime) {
    char line[384];
    realtime_start(true, 1000, line, sizeof line);
    printf("%s\n", line);
  }
  tap_attach(&timer);
  Hires();

  printf("%5s  %-22s %8s %10s\n", "round", "waits", "cpu %", "samples/s");
  std::vector<double> before, now;
  for (int r = 0; r < 2 * rounds; ++r) {
    bool measured = r % 2 == 1;
    clock_fix_spin(measured ? 0 : 200000);
    if (measured) stretch_start(1000);
    round_kind = measured;
    double c0 = cpu_s();
    uint64_t w0 = clock_wall_ns();
    unsigned samples = run_link(seconds);
    double wall = double(clock_wall_ns() - w0) / 1e9, cpu = 100 * (cpu_s() - c0) / wall;
    if (measured) stretch_stop();
    char what[32];
    snprintf(what, sizeof what, measured ? "measured %.0f us" : "fixed %.0f us",
             double(clock_spin_ns()) / 1000);
    printf("%5d  %-22s %8.2f %10.1f\n", r + 1, what, cpu, samples / wall);
    (measured ? now : before).push_back(cpu);
  }
  double b = median(before), n = median(now);
  printf("median cpu: before %.2f%%, now %.2f%% (%.0f%% lower); stretched transfers: %llu\n", b, n,
         b > 0 ? 100 * (b - n) / b : 0.0, (unsigned long long)stretch_count());

  bool ok = true;
  for (int kind : {0, 1}) {
    printf("\novershoot of the waits of %s, us\n%8s %8s %8s %8s %8s %8s\n", kind ? "now" : "before",
           "units", "waits", "min", "p50", "p99", "max");
    for (auto& [units, v] : overshoot_us[kind]) {
      std::sort(v.begin(), v.end());
      double p99 = v[v.size() * 99 / 100];
      printf("%8u %8zu %8.2f %8.2f %8.2f %8.2f\n", units, v.size(), v.front(), v[v.size() / 2], p99,
             v.back());
      if (kind) ok &= v.front() >= 0 && (units > 150 || p99 <= 20);
    }
  }
  printf(ok ? "every wait lasted its length; 6 and 150 units within 20 us at p99\n"
            : "TARGET MISSED\n");
  port_close();
  return ok ? 0 : 1;
}
