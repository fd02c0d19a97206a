// A frame for the window: the screen's indices converted to 32-bit pixels, as the window does
// before each present.  Presenting is measured whole-program (bench/targets.sh), since it
// needs a display.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/screen.h"
#include "platform/window_input.h"

static void BM_FrameConversion(benchmark::State& state) {
  uint32_t lut[16];
  for (int i = 0; i < 16; ++i) lut[i] = 0xff000000u | screen_palette[i];
  std::vector<uint32_t> out(size_t(screen_w) * screen_h);
  uint8_t* px = screen_pixels_mut();
  for (int i = 0; i < screen_w * screen_h; ++i) px[i] = uint8_t((i * 7) & 15);
  for (auto _ : state) {
    window_convert(screen_pixels(), out.data(), screen_w * 4, lut);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameConversion)->Unit(benchmark::kMicrosecond);
