// SPDX-License-Identifier: MIT
// How long the waits on a hardware port really last: a stand-in port that does nothing but
// timestamp, the real-time clock, the spin margin measured as at start, and each wait length
// timed many times.  Prints the
// overshoot past each wait's length at the 50th, 99th and 100th percentile.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/common/wallclock.h"
#include "platform/port.h"
#include "platform/port/backend.h"

static int open_t(const char*, char*, size_t) {
  return 0;
}
static void write_t(uint8_t) {}
static uint8_t read_t() {
  return 0;
}
static void close_t() {}
static const port_backend timing_port = {
    .name = "timing",
    .forms = "timing",
    .help = "a stand-in hardware port that does nothing",
    .takes_paths = false,
    .hardware = true,
    .open = open_t,
    .write_data = write_t,
    .read_status = read_t,
    .close = close_t,
};

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 2000;
  char err[64];
  port_open(&timing_port, "", err, sizeof err);
  clock_set_unit_ns(1000);
  clock_calibrate();
  printf("spin margin, measured: %.0f us\n", double(clock_spin_ns()) / 1000);
  printf("%8s %8s %10s %10s %10s %10s\n", "units", "rounds", "min_us", "p50_us", "p99_us",
         "max_us");
  bool ok = true;
  for (uint32_t units : {6u, 150u, 1090u, 4750u, 8000u, 16950u, 30000u}) {
    int n = units >= 8000 ? rounds / 10 : rounds;
    std::vector<double> over;
    for (int i = 0; i < n; ++i) {
      uint64_t t0 = clock_wall_ns();
      clock_wait(units);
      uint64_t t1 = clock_wall_ns();
      over.push_back((double(t1 - t0) - units * 1000.0) / 1000.0);
    }
    std::sort(over.begin(), over.end());
    double p50 = over[over.size() / 2], p99 = over[over.size() * 99 / 100];
    printf("%8u %8d %10.2f %10.2f %10.2f %10.2f\n", units, n, over.front(), p50, p99, over.back());
    ok &= over.front() >= 0 && p99 < (units <= 150 ? 20 : 100);
  }
  printf(ok ? "every wait lasted its length; overshoot within target\n" : "TARGET MISSED\n");
  return ok ? 0 : 1;
}
