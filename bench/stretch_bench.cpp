// SPDX-License-Identifier: MIT
// What timing the transfers costs: a byte read from the simulated glove with the
// stretched-transfer tap attached, as it is on a hardware port, against BM_ByteRead without.
#include <benchmark/benchmark.h>

#include "glove/hires.h"
#include "glove/link.h"
#include "platform/clock/clock.h"
#include "platform/port.h"
#include "platform/port/registry.h"
#include "platform/port/stretch.h"
#include "sim/port.h"

static void BM_ByteReadTimed(benchmark::State& state) {
  char err[128];
  clock_set_unit_ns(0);
  port_open(&port_sim, "", err, sizeof err);
  Hires();
  stretch_start(1000);
  for (auto _ : state) benchmark::DoNotOptimize(getbyte());
  stretch_stop();
}
BENCHMARK(BM_ByteReadTimed);
