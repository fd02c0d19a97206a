// SPDX-License-Identifier: MIT
// The whole pipeline for one sample, the main loop's own steps (driver/loop.h): polls until the
// header byte, the sample read, the readout line, both filters and both views; and the same
// streamed as OSC.
// Counts heap allocations.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "driver/loop.h"
#include "glove/hires.h"
#include "glove/link.h"
#include "outputs/osc/osc.h"
#include "platform/clock/clock.h"
#include "platform/events/decoder.h"
#include "platform/graphics.h"
#include "platform/port.h"
#include "platform/port/backend.h"
#include "platform/port/registry.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/registry.h"
#include "sim/port.h"
#include "sim/scenario.h"
#include "tests/loopback.h"

// Every allocation in the process goes through malloc; counting it there catches the C and
// C++ ones alike.
static std::atomic<long> allocations;
extern "C" void* __libc_malloc(size_t);
extern "C" void* malloc(size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}

// A loopback UDP port that is never read: the stream's costliest receiver short of a full one.
static int deaf_receiver(char* url, size_t n) {
  unsigned port = 0;
  int fd = loopback_socket(SOCK_DGRAM, &port);
  snprintf(url, n, "osc.udp://127.0.0.1:%u", port);
  return fd;
}

// Arg 0: the readout drawn on the screen (standard output a terminal); 1: written to
// standard output, here /dev/null; 2: as 1, with the sample decoder watching the wire, as it
// always does in the program; 3: as 2, and every sample streamed (--send) to a receiver that
// never reads, sent from the long waits as the program does.
static void BM_WholeSample(benchmark::State& state) {
  char err[128];
  clock_set_unit_ns(0);
  port_open(&port_sim, "", err, sizeof err);
  static int gd = 9, gm = 2;
  graphics_use(video_backend_named("headless"));
  initgraph(&gd, &gm, "");
  cleardevice();
  keyboard_start(false);
  bool redirected = state.range(0) >= 1;
  bool streamed = state.range(0) == 3;
  int deaf = -1;
  if (state.range(0) >= 2) decoder_start();
  if (streamed) {
    char url[64];
    deaf = deaf_receiver(url, sizeof url);
    const char* urls[] = {url};
    if (!osc_open(urls, 1, err, sizeof err)) state.SkipWithError(err);
    clock_set_idle(osc_flush);
  }
  console_start(!redirected, redirected);
  int saved = dup(1);
  if (redirected) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  Hires();
  glove_sample glov;
  long before = allocations.load();
  for (auto _ : state) {
    if (kbhit()) break;
    if (!poll_glove()) continue;
    getglove(&glov);
    show_sample(&glov);
  }
  long made = allocations.load() - before;
  if (streamed) {
    clock_set_idle(nullptr);
    osc_close();
    close(deaf);
  }
  console_flush();
  dup2(saved, 1);
  close(saved);
  state.counters["allocs_per_sample"] =
      benchmark::Counter(double(made) / double(state.iterations()));
  state.counters["samples_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeSample)->Arg(0)->Arg(1)->Arg(2)->Arg(3);
