// SPDX-License-Identifier: MIT
// The link on the simulated glove: one byte read and one whole sample read.
#include <benchmark/benchmark.h>

#include "glove/hires.h"
#include "glove/link.h"
#include "platform/clock/clock.h"
#include "platform/port.h"
#include "platform/port/registry.h"
#include "sim/port.h"
#include "sim/scenario.h"

static void start_glove() {
  char err[128];
  clock_set_unit_ns(0);
  port_open(&port_sim, "", err, sizeof err);
  Hires();
}

static void BM_ByteRead(benchmark::State& state) {
  start_glove();
  for (auto _ : state) benchmark::DoNotOptimize(getbyte());
}
BENCHMARK(BM_ByteRead);

static void BM_SampleRead(benchmark::State& state) {
  start_glove();
  glove_sample gs;
  for (auto _ : state) {
    // Wait for the next report as the main loop does, then read it.
    do fdelay(8000);
    while (!glove_ready());
    getglove(&gs);
    benchmark::DoNotOptimize(gs);
  }
}
BENCHMARK(BM_SampleRead);
