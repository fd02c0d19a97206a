// SPDX-License-Identifier: MIT
// Arbitrary data-line readings through the link, the filters and the views: whatever the glove
// sends, nothing is written outside the screen and nothing is undefined.
#include <cstddef>
#include <cstdint>

#include "display/drawp.h"
#include "display/drawthing.h"
#include "filters/deglitch.h"
#include "filters/dehyst.h"
#include "glove/link.h"
#include "platform/clock/clock.h"
#include "platform/graphics.h"
#include "platform/port.h"
#include "platform/port/backend.h"
#include "platform/video/registry.h"

// Each input byte is what the glove says in one byte read: its bits, most significant first,
// become eight readings of the data line, with the other status bits set as junk.
static const uint8_t* in;
static size_t left;
static int bit = 7;

static int open_f(const char*, char*, size_t) {
  return 0;
}
static void write_f(uint8_t) {}
static uint8_t read_f() {
  if (left == 0) return 0xff;
  uint8_t v = uint8_t(((*in >> bit) & 1) << 4 | (*in & 0xef));
  if (--bit < 0) {
    bit = 7;
    ++in;
    --left;
  }
  return v;
}
static void close_f() {}
static const port_backend fuzz_port = {
    .name = "fuzz",
    .forms = "fuzz",
    .help = "the fuzzer's bytes on the data line",
    .takes_paths = false,
    .hardware = false,
    .open = open_f,
    .write_data = write_f,
    .read_status = read_f,
    .close = close_f,
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started;
  if (!started) {
    char err[64];
    clock_set_unit_ns(0);
    port_open(&fuzz_port, "", err, sizeof err);
    graphics_use(video_backend_named("headless"));
    static int gd = 9, gm = 2;
    initgraph(&gd, &gm, "");
    cleardevice();
    started = true;
  }
  in = data;
  left = size;
  bit = 7;
  // The state of the filters and views carries over from input to input, as it does over a
  // long run: any sequence of samples is a sequence the program can meet.
  while (left > 0) {
    if (!glove_ready()) continue;
    glove_sample gs;
    getglove(&gs);
    deglitch(&gs);
    dehyst(&gs);
    drawp(&gs);
    drawthing(&gs);
  }
  return 0;
}
