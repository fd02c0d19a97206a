// SPDX-License-Identifier: MIT
// Each filter and each view on its own, on a moving sample.
#include <benchmark/benchmark.h>

#include "display/drawp.h"
#include "display/drawthing.h"
#include "filters/deglitch.h"
#include "filters/dehyst.h"
#include "platform/graphics.h"
#include "platform/port/backend.h"
#include "platform/video/registry.h"

// Times two filters and two views separately, one call per iteration, each on a new sample that
// moving() derives from the loop counter. The stage is a template argument, so one body serves
// both filters and another both views; only the views need start_screen() first.
static glove_sample moving(int i) {
  return glove_sample{
      int8_t((i * 7) % 200 - 100), int8_t((i * 5) % 160 - 80), int8_t(i % 40 - 20), 0, 0, 0xff};
}

// The flag keeps graphics from being started again when a view benchmark's body is run more than
// once, or the second view follows the first.
static void start_screen() {
  static bool up;
  if (up) return;
  static int gd = 9, gm = 2;
  graphics_use(video_backend_named("headless"));
  initgraph(&gd, &gm, "");
  cleardevice();
  up = true;
}

template <void (*stage)(glove_sample*)>
static void BM_Filter(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    glove_sample gs = moving(i++);
    stage(&gs);
    benchmark::DoNotOptimize(gs);
  }
}
BENCHMARK(BM_Filter<deglitch>)->Name("BM_GlitchFilter");
BENCHMARK(BM_Filter<dehyst>)->Name("BM_HysteresisFilter");

template <void (*view)(const glove_sample*)>
static void BM_View(benchmark::State& state) {
  start_screen();
  int i = 0;
  for (auto _ : state) {
    glove_sample gs = moving(i++);
    view(&gs);
  }
}
BENCHMARK(BM_View<drawp>)->Name("BM_StripChart");
BENCHMARK(BM_View<drawthing>)->Name("BM_PositionBox");
